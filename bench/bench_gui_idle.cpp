// CPU cost of idle monitor windows: the frame with 1 and with 8 monitor windows, all inactive,
// each running its refresh tick at the 2 ms cadence. Prints the CPU time used by the
// user-interface thread (and, for comparison, by the whole process) as % of one core, and the
// tick rate actually reached. Runs on the offscreen platform unless QT_QPA_PLATFORM says else.

#include "forms/application.h"
#include "frame/form_main.h"
#include "monitor/form_com.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// User and system CPU seconds of the calling thread.
struct ThreadTimes {
    double user;
    double system;
};

ThreadTimes threadTimes() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval &tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
    };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

double wallSeconds() {
    return cpuSeconds(CLOCK_MONOTONIC);
}

void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figures {
    double guiPercent;
    double guiUserPercent;   // of which in our code and Qt's
    double guiSystemPercent; // of which in the kernel (timer wake-ups, poll)
    double processPercent;
    double ticksPerSecondPerWindow;
};

Figures measure(int windows, int seconds) {
    vexlor::TFormMain frame;
    frame.resize(1024, 768);
    frame.show();
    while (frame.monitorCount() < windows) {
        runEventLoop(10);
        if (frame.monitorCount() >= 1 && frame.monitorCount() < windows) {
            frame.MenuFileNewClick();
        }
    }

    long long ticks = 0;
    for (vexlor::TFormCom *form : frame.monitorWindows()) {
        QObject::connect(form->Timer, &QTimer::timeout, [&ticks] { ++ticks; });
    }
    runEventLoop(1000); // first ticks, layouts and paints are not the idle state

    ticks = 0;
    const double wall0 = wallSeconds();
    const double gui0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const ThreadTimes times0 = threadTimes();
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    runEventLoop(seconds * 1000);
    const double wall = wallSeconds() - wall0;
    const double gui = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0;
    const ThreadTimes times1 = threadTimes();
    const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;

    frame.close();
    return {100.0 * gui / wall, 100.0 * (times1.user - times0.user) / wall,
            100.0 * (times1.system - times0.system) / wall, 100.0 * process / wall,
            static_cast<double>(ticks) / wall / windows};
}

} // namespace

int main(int argc, char **argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    vexlor::forms::setApplicationTitle(QStringLiteral("Vexlor2000"));
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;

    std::printf("Idle monitor windows, %d s each, platform %s\n", seconds,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%8s %20s %12s %12s %24s %20s\n", "windows", "GUI thread (% core)", "user",
                "system", "whole process (% core)", "ticks/s per window");
    for (int windows : {1, 8}) {
        const Figures f = measure(windows, seconds);
        std::printf("%8d %20.2f %12.2f %12.2f %24.2f %20.0f\n", windows, f.guiPercent,
                    f.guiUserPercent, f.guiSystemPercent, f.processPercent,
                    f.ticksPerSecondPerWindow);
        std::fflush(stdout);
    }
    std::printf("Targets: GUI thread under 2%% with 1 window, under 10%% with 8.\n");
    return 0;
}
