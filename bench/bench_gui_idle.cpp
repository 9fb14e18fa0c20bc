// CPU cost of monitor windows, with a stream and at rest:
// - streaming: one 800 x 600 window following a pseudo-terminal fed 11.5 KB/s of random bytes;
// - idle with the port open: 1 and 8 windows, each active on its own pseudo-terminal, no data;
// - idle inactive: the frame with 1 and with 8 monitor windows, none active.
// Prints the CPU time of the user-interface thread and of the whole process (the feeding thread
// excluded) as % of one core, the refresh ticks and repaints per second, and the wake-ups of the
// user-interface thread and of the whole process per second (voluntary context switches: each
// is a sleep in poll or a wait that something ended). Runs on the offscreen platform unless
// QT_QPA_PLATFORM says else.

#include "capture/serial.h"
#include "forms/application.h"
#include "forms/combo_box.h"
#include "forms/toolbar_button.h"
#include "frame/form_main.h"
#include "monitor/form_com.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

double clockSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double wallSeconds() {
    return clockSeconds(CLOCK_MONOTONIC);
}

struct Usage {
    double user = 0;
    double system = 0;
    long wakeUps = 0; // voluntary context switches
};

Usage usageOf(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval &tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
    };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_nvcsw};
}

void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    long paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A pseudo-terminal whose slave the window opens as COM<n> (VEXLOR_COM<n>).
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
    explicit Pty(int com) {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            std::exit(1);
        }
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        path = name;
        setenv(("VEXLOR_COM" + std::to_string(com)).c_str(), path.c_str(), 1);
    }
    ~Pty() {
        close(slave);
        close(master);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
};

// Writes random bytes to a pty master at bytesPerSecond, in 10 ms slices, until stopped; keeps
// its own CPU time so that the figures can leave it out.
class Feeder {
public:
    Feeder(int fd, int bytesPerSecond)
        : thread_([this, fd, bytesPerSecond] { run(fd, bytesPerSecond); }) {}
    ~Feeder() { stop(); }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    double cpuSeconds() const { return cpu_.load(); }
    long long sent() const { return sent_.load(); }
    // CPU seconds so far (the thread publishes it after every slice).

private:
    void run(int fd, int bytesPerSecond) {
        std::mt19937 random(12345);
        const auto start = std::chrono::steady_clock::now();
        long long due = 0;
        std::vector<std::uint8_t> chunk;
        for (int slice = 1; !stop_.load(); ++slice) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * slice));
            const long long target = static_cast<long long>(bytesPerSecond) * slice / 100;
            chunk.resize(static_cast<std::size_t>(target - due));
            for (std::uint8_t &b : chunk) {
                b = static_cast<std::uint8_t>(random());
            }
            std::size_t off = 0;
            while (off < chunk.size()) {
                const ssize_t n = write(fd, chunk.data() + off, chunk.size() - off);
                if (n <= 0) {
                    break;
                }
                off += static_cast<std::size_t>(n);
            }
            due = target;
            sent_.fetch_add(static_cast<long long>(off));
            cpu_.store(clockSeconds(CLOCK_THREAD_CPUTIME_ID));
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<double> cpu_{0};
    std::atomic<long long> sent_{0};
    std::thread thread_;
};

struct Figures {
    double guiPercent = 0;
    double processPercent = 0;
    double ticksPerSecond = 0;  // per window
    double paintsPerSecond = 0; // per window
    double guiWakeUps = 0;      // per second
    double processWakeUps = 0;  // per second
};

// Measures the running event loop for seconds; ticks and paints are counted by the caller.
struct Meter {
    double wall0, gui0, process0;
    Usage guiUsage0, processUsage0;
    Meter()
        : wall0(wallSeconds())
        , gui0(clockSeconds(CLOCK_THREAD_CPUTIME_ID))
        , process0(clockSeconds(CLOCK_PROCESS_CPUTIME_ID))
        , guiUsage0(usageOf(RUSAGE_THREAD))
        , processUsage0(usageOf(RUSAGE_SELF)) {}
    Figures finish(int windows, long long ticks, long long paints, double leftOutCpu = 0,
                   long leftOutWakeUps = 0) const {
        const double wall = wallSeconds() - wall0;
        Figures f;
        f.guiPercent = 100.0 * (clockSeconds(CLOCK_THREAD_CPUTIME_ID) - gui0) / wall;
        f.processPercent =
            100.0 * (clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0 - leftOutCpu) / wall;
        f.ticksPerSecond = static_cast<double>(ticks) / wall / windows;
        f.paintsPerSecond = static_cast<double>(paints) / wall / windows;
        f.guiWakeUps =
            static_cast<double>(usageOf(RUSAGE_THREAD).wakeUps - guiUsage0.wakeUps) / wall;
        f.processWakeUps = static_cast<double>(usageOf(RUSAGE_SELF).wakeUps -
                                               processUsage0.wakeUps - leftOutWakeUps) /
                           wall;
        return f;
    }
};

void printHeader() {
    std::printf("%-28s %10s %10s %10s %10s %12s %12s\n", "case", "GUI %", "process %", "ticks/s",
                "paints/s", "GUI wake/s", "proc wake/s");
}

void printRow(const char *what, const Figures &f) {
    std::printf("%-28s %10.2f %10.2f %10.0f %10.1f %12.1f %12.1f\n", what, f.guiPercent,
                f.processPercent, f.ticksPerSecond, f.paintsPerSecond, f.guiWakeUps,
                f.processWakeUps);
    std::fflush(stdout);
}

// Windows active on their own pseudo-terminals; with a feeder on the first when streaming.
Figures measureOpen(int windows, int seconds, int bytesPerSecond) {
    std::vector<std::unique_ptr<Pty>> ptys;
    std::vector<std::unique_ptr<vexlor::TFormCom>> forms;
    long long ticks = 0;
    long long paints = 0;
    std::vector<std::unique_ptr<PaintCounter>> counters;
    for (int i = 0; i < windows; ++i) {
        ptys.push_back(std::make_unique<Pty>(i + 1));
        auto form = std::make_unique<vexlor::TFormCom>();
        form->resize(800, 600);
        form->show();
        form->ComboPort->setCurrentIndex(i); // COM<i+1>
        form->setFollow(true);
        form->ButtonActive->click();
        QObject::connect(form->Timer, &QTimer::timeout, [&ticks] { ++ticks; });
        counters.push_back(std::make_unique<PaintCounter>(form->PaintIn));
        forms.push_back(std::move(form));
    }
    runEventLoop(1000); // first ticks, layouts and paints are not the state measured
    for (auto &form : forms) {
        if (!form->SerialThread().active()) {
            std::fprintf(stderr, "a window did not open its port\n");
            std::exit(1);
        }
    }

    std::unique_ptr<Feeder> feeder;
    if (bytesPerSecond > 0) {
        feeder = std::make_unique<Feeder>(ptys[0]->master, bytesPerSecond);
    }
    // The feeder's first second is not measured either: the capture settles into the stream.
    runEventLoop(bytesPerSecond > 0 ? 1000 : 0);
    ticks = 0;
    for (auto &c : counters) {
        c->paints = 0;
    }
    const double feederCpu0 = feeder ? feeder->cpuSeconds() : 0.0;
    const Meter meter;
    runEventLoop(seconds * 1000);
    for (auto &c : counters) {
        paints += c->paints;
    }
    // The feeder sleeps once per 10 ms slice: its wake-ups are not the program's.
    const double feederCpu = feeder ? feeder->cpuSeconds() - feederCpu0 : 0.0;
    const long feederWakeUps = feeder ? static_cast<long>(seconds * 100) : 0;
    const Figures f = meter.finish(windows, ticks, paints, feederCpu, feederWakeUps);
    if (feeder) {
        feeder->stop();
        runEventLoop(200);
        vexlor::TFormCom &form = *forms[0];
        const auto logged = form.SerialThread().log().length() / 2;
        std::printf("  streamed %lld bytes, logged %d entries, view %s the end\n", feeder->sent(),
                    static_cast<int>(logged), form.follow() ? "following" : "NOT following");
    }
    for (auto &form : forms) {
        form->markCloseAnswered(); // the capture is not worth keeping
        form->close();
    }
    return f;
}

Figures measureInactive(int windows, int seconds) {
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
    long long paints = 0;
    std::vector<std::unique_ptr<PaintCounter>> counters;
    for (vexlor::TFormCom *form : frame.monitorWindows()) {
        QObject::connect(form->Timer, &QTimer::timeout, [&ticks] { ++ticks; });
        counters.push_back(std::make_unique<PaintCounter>(form->PaintIn));
    }
    runEventLoop(1000);

    ticks = 0;
    for (auto &c : counters) {
        c->paints = 0;
    }
    const Meter meter;
    runEventLoop(seconds * 1000);
    for (auto &c : counters) {
        paints += c->paints;
    }
    const Figures f = meter.finish(windows, ticks, paints);
    frame.close();
    return f;
}

} // namespace

int main(int argc, char **argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // No discovery of the machine's own ports and no settings of the user's: the windows open
    // only the pseudo-terminals made here.
    char scratch[] = "/tmp/bench_gui_idle.XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = scratch;
    setenv("VEXLOR_SYS_ROOT", (root + "/sys").c_str(), 1);
    setenv("VEXLOR_DEV_ROOT", (root + "/dev").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    QApplication app(argc, argv);
    vexlor::forms::setApplicationTitle(QStringLiteral("Vexlor2000"));
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;

    std::printf("Monitor windows, %d s per case, platform %s; ticks and paints per window\n",
                seconds, qPrintable(QGuiApplication::platformName()));
    printHeader();
    printRow("streaming 11.5 KB/s, 1 win", measureOpen(1, seconds, 11500));
    printRow("idle, port open, 1 win", measureOpen(1, seconds, 0));
    printRow("idle, port open, 8 win", measureOpen(8, seconds, 0));
    printRow("idle, inactive, 1 win", measureInactive(1, seconds));
    printRow("idle, inactive, 8 win", measureInactive(8, seconds));
    std::printf("Targets: streaming process CPU at most a quarter of the figure before the "
                "window's repaint rules; idle 1 window under 20 wake-ups/s and 0.3 %% CPU, "
                "8 idle windows under 1 %%.\n");
    std::filesystem::remove_all(root);
    return 0;
}
