// CPU cost of monitor windows, with a stream and at rest:
// - streaming: one 800 x 600 window following a pseudo-terminal fed 11.5 KB/s of random bytes;
// - idle with the port open: 1 and 8 windows, each active on its own pseudo-terminal, no data;
// - idle inactive: the frame with 1 and with 8 monitor windows, none active.
// Prints the CPU time of the user-interface thread and of the whole process (the feeding thread
// excluded) as % of one core, the refresh ticks and repaints per second, and the wake-ups of the
// user-interface thread and of the whole process per second (voluntary context switches: each
// is a sleep in poll or a wait that something ended). Runs on the offscreen platform unless
// QT_QPA_PLATFORM says else; on an X server (QT_QPA_PLATFORM=xcb, DISPLAY) the X server's own
// processor time during each case is printed too.
//
// --reference: in the same run, the same stream into another serial program's window as the
// reference (CuteCom from the distribution, 800 x 600, hex output on, on the X server of
// DISPLAY), interleaved with the streaming case of ours for a number of rounds (--rounds N,
// default 3). Both are measured the same way: the process's processor time, the X server's, and
// the context switches of the user-interface thread and of the whole process (voluntary and
// involuntary, from /proc/PID/task/*/status; the feeding thread left out of ours). A side-by-side
// table of the medians ends the run. The reference is started in a private mount namespace in
// which the machine's own serial devices are /dev/null, and it is given only the
// pseudo-terminal made here.
// --stream-only: the streaming case alone (for profilers).
// --timers: also counts the timer events of the open cases by receiver (what wakes the thread).
//
// The X server's share: under Xvfb (no compositor, no GPU) the X server copies what a window
// puts into its frame buffer in memory, so its time grows with the pixels a window sends and
// the requests it makes. A compositing desktop adds a second copy: the compositor redraws the
// damaged area of every window onto the screen, at up to the screen's frame rate, usually on
// the GPU; fewer and smaller repaints save there in proportion, while moving pixels inside the
// window (a scroll) is still a damaged area for the compositor to redraw.
//
// Usage: bench_gui_idle [seconds per case, default 5] [--reference [--rounds N]] [--stream-only]
//                      [--timers]

#include "capture/serial.h"
#include "forms/application.h"
#include "forms/combo_box.h"
#include "forms/toolbar_button.h"
#include "frame/form_main.h"
#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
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

// Processor seconds of another process so far (all its threads), from /proc/<pid>/stat, or of
// one of its threads (/proc/<pid>/task/<tid>/stat).
double cpuSecondsIn(const std::string &statPath) {
    std::ifstream in(statPath);
    std::string line;
    std::getline(in, line);
    // The command name may hold spaces: the fields after it start past the last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double processCpuSeconds(pid_t pid) {
    return cpuSecondsIn("/proc/" + std::to_string(pid) + "/stat");
}

double mainThreadCpuSeconds(pid_t pid) {
    const std::string id = std::to_string(pid);
    return cpuSecondsIn("/proc/" + id + "/task/" + id + "/stat");
}

// The X server serving DISPLAY, when it runs on this machine (Xvfb or Xorg); 0 otherwise.
pid_t xServerPid() {
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return 0;
    }
    std::string wanted = display;
    wanted = wanted.substr(wanted.find(':'));
    if (const std::size_t dot = wanted.find('.'); dot != std::string::npos) {
        wanted.resize(dot);
    }
    pid_t found = 0;
    if (DIR *dir = opendir("/proc")) {
        while (dirent *e = readdir(dir)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            if (pid <= 0) {
                continue;
            }
            std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
            std::string arg;
            std::vector<std::string> args;
            while (std::getline(in, arg, '\0')) {
                args.push_back(arg);
            }
            if (args.empty()) {
                continue;
            }
            const std::string program = std::filesystem::path(args[0]).filename().string();
            if (program != "Xvfb" && program != "Xorg" && program != "X") {
                continue;
            }
            for (const std::string &a : args) {
                if (a == wanted) {
                    found = pid;
                }
            }
        }
        closedir(dir);
    }
    return found;
}

// Context switches of a process's threads so far, voluntary and involuntary (each is a thread
// put to sleep or put aside: a wake-up follows it), from /proc/PID/task/*/status. The thread
// whose id is leftOut is not counted; threads that ended are not either.
struct Switches {
    long gui = 0;     // the main thread: the user-interface thread of a Qt program
    long process = 0; // all threads
    // Of those, the voluntary ones: the thread slept (in poll, on a lock) and was woken.
    long guiVoluntary = 0;
    long processVoluntary = 0;
};

Switches switchesOf(pid_t pid, pid_t leftOut = 0) {
    Switches total;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
        if (tid == leftOut) {
            continue;
        }
        std::ifstream in(task.path() / "status");
        std::string line;
        long switches = 0;
        long voluntary = 0;
        while (std::getline(in, line)) {
            const bool isVoluntary = line.rfind("voluntary_ctxt_switches:", 0) == 0;
            if (isVoluntary || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                const long count = std::atol(line.c_str() + line.find(':') + 1);
                switches += count;
                voluntary += isVoluntary ? count : 0;
            }
        }
        total.process += switches;
        total.processVoluntary += voluntary;
        if (tid == pid) {
            total.gui = switches;
            total.guiVoluntary = voluntary;
        }
    }
    return total;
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
    long long pixels = 0; // drawn: the areas of the paints' regions

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region()) {
                pixels += static_cast<long long>(r.width()) * r.height();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Counts the timer events of the whole application by receiver (its class, its object name and
// its parent's class): what wakes the user-interface thread besides the window system.
class TimerCensus : public QObject {
public:
    TimerCensus() { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerCensus() override { QCoreApplication::instance()->removeEventFilter(this); }
    TimerCensus(const TimerCensus &) = delete;
    TimerCensus &operator=(const TimerCensus &) = delete;
    void print(double seconds) const {
        for (const auto &[who, seen] : counts_) {
            std::printf("  timer events %7.1f/s  %s%s\n", static_cast<double>(seen.count) / seconds,
                        who.c_str(), seen.interval.c_str());
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Timer) {
            std::string who = watched->metaObject()->className();
            if (!watched->objectName().isEmpty()) {
                who += " '" + watched->objectName().toStdString() + "'";
            }
            if (const QObject *parent = watched->parent()) {
                who += std::string(" in ") + parent->metaObject()->className();
            }
            // Objects of the same class are told apart by the order in which they first ticked.
            const auto [known, fresh] = numbers_.try_emplace(watched, numbers_.size() + 1);
            who += " #" + std::to_string(known->second);
            Seen &seen = counts_[who];
            ++seen.count;
            if (const auto *timer = qobject_cast<const QTimer *>(watched)) {
                seen.interval = ", last interval " + std::to_string(timer->interval()) + " ms";
            }
        }
        return false;
    }

private:
    struct Seen {
        long count = 0;
        std::string interval; // of a QTimer: the interval it had at its last event
    };
    std::map<std::string, Seen> counts_;
    std::map<const QObject *, std::size_t> numbers_;
};

// A pseudo-terminal whose slave the window opens as COM<n> (VEXLOR_COM<n>).
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
    // com 0: not given to the windows as a port.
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
        if (com > 0) {
            setenv(("VEXLOR_COM" + std::to_string(com)).c_str(), path.c_str(), 1);
        }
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
    // CPU seconds so far (the thread publishes it after every slice).
    double cpuSeconds() const { return cpu_.load(); }
    long long sent() const { return sent_.load(); }
    // The feeding thread's id, once it runs (0 before).
    pid_t tid() const { return tid_.load(); }

private:
    void run(int fd, int bytesPerSecond) {
        tid_.store(gettid());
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
    std::atomic<pid_t> tid_{0};
    std::thread thread_;
};

struct Figures {
    double xServerPercent = -1; // -1: no X server to measure
    double guiPercent = 0;
    double processPercent = 0;
    double ticksPerSecond = 0;  // per window
    double paintsPerSecond = 0; // per window
    double guiWakeUps = 0;      // per second
    double processWakeUps = 0;  // per second
    // Context switches per second from /proc, as measured for the reference: voluntary and
    // involuntary (a busy machine adds involuntary ones), and the voluntary ones alone.
    double guiSwitches = 0;
    double processSwitches = 0;
    double guiVoluntary = 0;
    double processVoluntary = 0;
};

Figures switchRates(const Switches &from, const Switches &to, double wall) {
    Figures f;
    f.guiSwitches = static_cast<double>(to.gui - from.gui) / wall;
    f.processSwitches = static_cast<double>(to.process - from.process) / wall;
    f.guiVoluntary = static_cast<double>(to.guiVoluntary - from.guiVoluntary) / wall;
    f.processVoluntary = static_cast<double>(to.processVoluntary - from.processVoluntary) / wall;
    return f;
}

// Measures the running event loop for seconds; ticks and paints are counted by the caller.
struct Meter {
    pid_t leftOut; // the feeding thread, if any
    Switches switches0 = switchesOf(getpid(), leftOut);
    pid_t xServer = xServerPid();
    double xServer0 = xServer > 0 ? processCpuSeconds(xServer) : 0.0;
    double wall0, gui0, process0;
    Usage guiUsage0, processUsage0;
    explicit Meter(pid_t feederTid = 0)
        : leftOut(feederTid)
        , wall0(wallSeconds())
        , gui0(clockSeconds(CLOCK_THREAD_CPUTIME_ID))
        , process0(clockSeconds(CLOCK_PROCESS_CPUTIME_ID))
        , guiUsage0(usageOf(RUSAGE_THREAD))
        , processUsage0(usageOf(RUSAGE_SELF)) {}
    Figures finish(int windows, long long ticks, long long paints, double leftOutCpu = 0,
                   long leftOutWakeUps = 0) const {
        const Switches switches = switchesOf(getpid(), leftOut);
        const double wall = wallSeconds() - wall0;
        Figures f = switchRates(switches0, switches, wall);
        if (xServer > 0) {
            f.xServerPercent = 100.0 * (processCpuSeconds(xServer) - xServer0) / wall;
        }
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
    std::printf("%-28s %10s %10s %10s %10s %12s %12s %10s\n", "case", "GUI %", "process %",
                "ticks/s", "paints/s", "GUI wake/s", "proc wake/s", "X server %");
}

void printRow(const char *what, const Figures &f) {
    char xServer[32] = "-";
    if (f.xServerPercent >= 0) {
        std::snprintf(xServer, sizeof xServer, "%.2f", f.xServerPercent);
    }
    std::printf("%-28s %10.2f %10.2f %10.0f %10.1f %12.1f %12.1f %10s\n", what, f.guiPercent,
                f.processPercent, f.ticksPerSecond, f.paintsPerSecond, f.guiWakeUps,
                f.processWakeUps, xServer);
    std::fflush(stdout);
}

// Windows active on their own pseudo-terminals; with a feeder on the first when streaming.
bool timerCensus = false; // --timers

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
        vexlor::FormComView(*form).ComboPort->setCurrentIndex(i); // COM<i+1>
        form->setFollow(true);
        vexlor::FormComView(*form).ButtonActive->click();
        QObject::connect(form->tick().findChild<QTimer *>(), &QTimer::timeout,
                         [&ticks] { ++ticks; });
        counters.push_back(std::make_unique<PaintCounter>(vexlor::FormComView(*form).PaintIn));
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
        c->pixels = 0;
    }
    const double feederCpu0 = feeder ? feeder->cpuSeconds() : 0.0;
    const Meter meter(feeder ? feeder->tid() : 0);
    std::optional<TimerCensus> census;
    if (timerCensus) {
        census.emplace();
    }
    runEventLoop(seconds * 1000);
    if (census) {
        census->print(seconds);
    }
    long long pixels = 0;
    for (auto &c : counters) {
        paints += c->paints;
        pixels += c->pixels;
    }
    // The feeder sleeps once per 10 ms slice: its wake-ups are not the program's.
    const double feederCpu = feeder ? feeder->cpuSeconds() - feederCpu0 : 0.0;
    const long feederWakeUps = feeder ? static_cast<long>(seconds * 100) : 0;
    const Figures f = meter.finish(windows, ticks, paints, feederCpu, feederWakeUps);
    if (feeder) {
        feeder->stop();
        // What was streamed is logged once the window has read it: wait until the counts match,
        // or at most 10 s (a full log or a lost byte would keep them apart for ever).
        vexlor::TFormCom &form = *forms[0];
        const auto loggedNow = [&form] { return form.SerialThread().log().length() / 2; };
        const double until = wallSeconds() + 10.0;
        while (loggedNow() < feeder->sent() && wallSeconds() < until) {
            runEventLoop(10);
        }
        const auto logged = loggedNow();
        std::printf("  streamed %lld bytes, logged %d entries, view %s the end\n", feeder->sent(),
                    static_cast<int>(logged), form.follow() ? "following" : "NOT following");
        // What the paints drew, against drawing the whole rows' area at every paint: the rest of
        // what the window shows was left as it was.
        const QSize box = vexlor::FormComView(form).PaintIn->size();
        const double area = static_cast<double>(box.width()) * box.height();
        std::printf("  drawn %.2f Mpx/s, %.0f %% of the rows' area (%dx%d) per paint\n",
                    static_cast<double>(pixels) / seconds / 1e6,
                    paints > 0 ? 100.0 * static_cast<double>(pixels) / paints / area : 0.0,
                    box.width(), box.height());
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
        QObject::connect(form->tick().findChild<QTimer *>(), &QTimer::timeout,
                         [&ticks] { ++ticks; });
        counters.push_back(std::make_unique<PaintCounter>(vexlor::FormComView(*form).PaintIn));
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

// --- The reference program -------------------------------------------------------------------

std::string commandOutput(const std::string &command) {
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

// Polls until done() or limitMs have passed.
bool waitFor(const std::function<bool()> &done, int limitMs) {
    const double until = wallSeconds() + limitMs / 1000.0;
    while (!done()) {
        if (wallSeconds() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool holdsOpen(pid_t pid, const std::string &path) {
    std::error_code error;
    for (const auto &fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        if (std::filesystem::read_symlink(fd.path(), error) == path) {
            return true;
        }
    }
    return false;
}

std::string firstWindow(const std::string &namePattern) {
    std::istringstream ids(
        commandOutput("xdotool search --onlyvisible --name '" + namePattern + "' 2>/dev/null"));
    std::string id;
    ids >> id;
    return id;
}

// CuteCom on its own pseudo-terminal, fed the stream of the streaming case, in a window of the
// same size with hex output on. Nothing when it could not be measured (the reason is printed).
std::optional<Figures> measureReference(int seconds, const std::string &scratch) {
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::printf("reference: not measured: no DISPLAY (CuteCom needs an X server, e.g. Xvfb)\n");
        return std::nullopt;
    }
    for (const char *tool : {"cutecom", "xdotool", "unshare"}) {
        if (commandOutput(std::string("command -v ") + tool).empty()) {
            std::printf("reference: not measured: %s is not installed\n", tool);
            return std::nullopt;
        }
    }
    Pty pty(0);
    const std::string config = scratch + "/reference";
    std::filesystem::create_directories(config + "/CuteCom");
    {
        std::ofstream out(config + "/CuteCom/CuteCom5.conf");
        out << "[sessions]\n1\\BaudRate=115200\n1\\DataBits=8\n1\\Device=" << pty.path
            << "\n1\\FlowControl=0\n1\\OpenMode=3\n1\\Parity=0\n1\\StopBits=1\n"
               "1\\autoReconnect=false\n1\\name=Bench\n1\\showCtrlCharacters=false\n"
               "1\\showTimestamp=false\nsize=1\n";
    }
    // The session names the pseudo-terminal; the machine's own serial devices are /dev/null
    // inside the program's mount namespace all the same, and without that it does not start.
    const std::string script =
        "for f in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* /dev/ttyAMA*; do "
        "[ -e \"$f\" ] || continue; mount --bind /dev/null \"$f\" || exit 3; "
        "done; exec cutecom -s Bench";
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("XDG_CONFIG_HOME=" + config);
    std::vector<char *> envp;
    for (std::string &e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string a0 = "unshare", a1 = "-m", a2 = "--propagation", a3 = "private", a4 = "sh",
                a5 = "-c";
    std::string a6 = script;
    char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data(),
                    a4.data(), a5.data(), a6.data(), nullptr};
    // unshare without --fork and the shell's exec keep this one process id for CuteCom.
    pid_t pid = 0;
    if (posix_spawnp(&pid, "unshare", nullptr, nullptr, argv, envp.data()) != 0) {
        std::printf("reference: not measured: unshare could not be started\n");
        return std::nullopt;
    }
    auto finish = [pid] {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    };

    std::string window;
    if (!waitFor([&] { return !(window = firstWindow("^CuteCom")).empty(); }, 20000)) {
        int status = 0;
        const bool ended = waitpid(pid, &status, WNOHANG) == pid;
        std::printf("reference: not measured: no CuteCom window appeared%s\n",
                    ended ? " (it ended; a private mount namespace needs root)" : "");
        if (!ended) {
            finish();
        }
        return std::nullopt;
    }
    // The same client size as ours; Alt+X checks "Hex output", Alt+O opens the port.
    commandOutput("xdotool windowsize " + window + " 800 600 windowactivate --sync " + window +
                  " key alt+x key alt+o");
    if (!waitFor([&] { return holdsOpen(pid, pty.path); }, 10000)) {
        std::printf("reference: not measured: CuteCom did not open %s\n", pty.path.c_str());
        finish();
        return std::nullopt;
    }
    // On a pseudo-terminal its modem-line request fails and a dialog says so. The port stays
    // open while the dialog is up (closing the dialog closes the port), so the dialog is only
    // moved off the window.
    std::string dialog;
    if (waitFor([&] { return !(dialog = firstWindow("^Device Error$")).empty(); }, 3000)) {
        commandOutput("xdotool windowmove " + dialog + " 0 0");
    }

    // A program that stops reading must not block the feeder: what it leaves is dropped.
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    Feeder feeder(pty.master, 11500);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const pid_t xServer = xServerPid();
    const Switches switches0 = switchesOf(pid);
    const double wall0 = wallSeconds();
    const double cpu0 = processCpuSeconds(pid);
    const double gui0 = mainThreadCpuSeconds(pid);
    const double x0 = xServer > 0 ? processCpuSeconds(xServer) : 0.0;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Switches switches = switchesOf(pid);
    const double wall = wallSeconds() - wall0;
    Figures f = switchRates(switches0, switches, wall);
    f.processPercent = 100.0 * (processCpuSeconds(pid) - cpu0) / wall;
    f.guiPercent = 100.0 * (mainThreadCpuSeconds(pid) - gui0) / wall;
    f.xServerPercent = xServer > 0 ? 100.0 * (processCpuSeconds(xServer) - x0) / wall : -1.0;
    const bool stillOpen = holdsOpen(pid, pty.path);
    feeder.stop();
    finish();
    if (!stillOpen) {
        std::printf("reference: not measured: CuteCom closed the port meanwhile\n");
        return std::nullopt;
    }
    return f;
}

void printSwitchesRow(const char *what, const Figures &f) {
    char xServer[32] = "-";
    if (f.xServerPercent >= 0) {
        std::snprintf(xServer, sizeof xServer, "%.2f", f.xServerPercent);
    }
    std::printf("%-28s %10.2f %10.2f %10s %10s %12.1f %12.1f %10s  (all switches %.1f, %.1f)\n",
                what, f.guiPercent, f.processPercent, "-", "-", f.guiVoluntary, f.processVoluntary,
                xServer, f.guiSwitches, f.processSwitches);
    std::fflush(stdout);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians of the rounds, ours against the reference, and the targets.
void printSideBySide(const std::vector<Figures> &ours, const std::vector<Figures> &reference) {
    const auto of = [](const std::vector<Figures> &runs, double Figures::*field) {
        std::vector<double> values;
        for (const Figures &f : runs) {
            values.push_back(f.*field);
        }
        return median(values);
    };
    struct Side {
        const char *name;
        double process, xServer, gui, processWakeUps, processSwitches;
    };
    const auto side = [&of](const char *name, const std::vector<Figures> &runs) {
        return Side{name,
                    of(runs, &Figures::processPercent),
                    of(runs, &Figures::xServerPercent),
                    of(runs, &Figures::guiVoluntary),
                    of(runs, &Figures::processVoluntary),
                    of(runs, &Figures::processSwitches)};
    };
    const Side sides[] = {side("Vexlor", ours), side("CuteCom", reference)};
    std::printf("\nSide by side, 11.5 KB/s random bytes, 800 x 600, hex output, medians of %zu "
                "rounds\n",
                ours.size());
    std::printf("%-10s %10s %11s %10s %12s %13s %16s\n", "", "process %", "X server %", "total %",
                "GUI wake/s", "proc wake/s", "proc switches/s");
    for (const Side &s : sides) {
        std::printf("%-10s %10.2f %11.2f %10.2f %12.1f %13.1f %16.1f\n", s.name, s.process,
                    s.xServer, s.process + s.xServer, s.gui, s.processWakeUps, s.processSwitches);
    }
    std::printf("(wake/s: voluntary context switches, the thread slept and was woken; switches: "
                "with the involuntary ones a busy machine adds)\n");
    const double total = sides[0].process + sides[0].xServer;
    const double referenceTotal = sides[1].process + sides[1].xServer;
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("ratio      total %.2f (target <= 0.70), process wake-ups %.2f (target <= 1.00), "
                "GUI thread wake-ups %.2f\n",
                ratio(total, referenceTotal),
                ratio(sides[0].processWakeUps, sides[1].processWakeUps),
                ratio(sides[0].gui, sides[1].gui));
    // Each round against the reference's run next to it: the spread the medians hide.
    std::vector<double> totals;
    std::vector<double> wakeUps;
    for (std::size_t i = 0; i < ours.size() && i < reference.size(); ++i) {
        totals.push_back(ratio(ours[i].processPercent + ours[i].xServerPercent,
                               reference[i].processPercent + reference[i].xServerPercent));
        wakeUps.push_back(ratio(ours[i].processVoluntary, reference[i].processVoluntary));
    }
    if (!totals.empty()) {
        const auto [totalLow, totalHigh] = std::minmax_element(totals.begin(), totals.end());
        const auto [wakeLow, wakeHigh] = std::minmax_element(wakeUps.begin(), wakeUps.end());
        std::printf("per round  total %.2f-%.2f, process wake-ups %.2f-%.2f\n", *totalLow,
                    *totalHigh, *wakeLow, *wakeHigh);
    }
    std::fflush(stdout);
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
    vexlor::forms::limitPaintHelpers(); // as the program does at its start
    int seconds = 5;
    int rounds = 3;
    bool reference = false;
    bool streamOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--reference") {
            reference = true;
        } else if (arg == "--stream-only") {
            streamOnly = true;
        } else if (arg == "--timers") {
            timerCensus = true;
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::atoi(argv[i]) > 0) {
            seconds = std::atoi(argv[i]);
        }
    }

    std::printf("Monitor windows, %d s per case, platform %s; ticks and paints per window\n",
                seconds, qPrintable(QGuiApplication::platformName()));
    printHeader();
    if (reference) {
        // Interleaved, so that a change in the machine's load meets both alike.
        std::vector<Figures> ours;
        std::vector<Figures> theirs;
        for (int round = 0; round < rounds; ++round) {
            ours.push_back(measureOpen(1, seconds, 11500));
            printRow("streaming 11.5 KB/s, 1 win", ours.back());
            printSwitchesRow("  the same from /proc", ours.back());
            if (const std::optional<Figures> f = measureReference(seconds, root)) {
                theirs.push_back(*f);
                printSwitchesRow("CuteCom 11.5 KB/s, 1 win", *f);
            }
        }
        if (!theirs.empty()) {
            printSideBySide(ours, theirs);
        }
    } else {
        printRow("streaming 11.5 KB/s, 1 win", measureOpen(1, seconds, 11500));
    }
    if (!streamOnly) {
        printRow("idle, port open, 1 win", measureOpen(1, seconds, 0));
        printRow("idle, port open, 8 win", measureOpen(8, seconds, 0));
        printRow("idle, inactive, 1 win", measureInactive(1, seconds));
        printRow("idle, inactive, 8 win", measureInactive(8, seconds));
    }
    std::printf("Targets: streaming process CPU at most a quarter of the figure before the "
                "window's repaint rules; idle 1 window under 20 wake-ups/s and 0.3 %% CPU, "
                "8 idle windows under 1 %%.\n");
    std::filesystem::remove_all(root);
    return 0;
}
