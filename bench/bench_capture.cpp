// Capture throughput, loss and processor time, measured over pseudo-terminal pairs.
//
// COM1 is the monitored port with a "device" behind it, COM2 the thru port with its "host".
// The far ends are driven by this program: a writer per direction paces a numbered byte stream
// at the rate asked for, a reader per direction checks every forwarded byte against the stream.
//
// Figures, per mode (both directions at once, then each direction alone):
// - bytes/s delivered per direction, and bytes lost: bytes the writer could not hand to the
//   pseudo-terminal (its buffers full: a real UART would have overrun), bytes that never arrived
//   at the far end, and bytes that arrived wrong;
// - the largest backlog seen (bytes written but not yet arrived), the margin left to a UART-like
//   receive buffer;
// - processor time of the capture thread per MB moved (both directions counted);
// - the log's own count of entries per direction, which must equal what arrived.
// Then the unpaced maximum per direction, side by side with a plain pty-to-pty relay written into
// this program (no recording, read what is there and write it on) over the same pseudo-terminals:
// the reference for what the machine can move. Then the forwarding latency of one byte at a time
// each way through the thru pair (median, 90th and 99th percentile), and the processor use of an
// idle capture thread (ports open, no traffic) as % of one core. Last, what a lost port costs:
// wake-ups per second (passes of the loop) and processor use of the capture thread with both
// ports open and idle, then with the monitored port lost, then with both lost, in one session
// (pseudo-terminals behind symbolic links; the far end closed is the adapter pulled out, and the
// loop keeps trying to reopen it as it would wait for a real one).
//
// `lines` mode: what watching the modem lines costs an idle open port. The capture thread with
// both ports open and idle (pseudo-terminals: no modem lines, so no watch), then a line watch's
// own thread as it runs for a driver that can wait for a change (blocked in its wait) and for one
// that is looked at every 100 ms, over scripted lines that answer at once (a real TIOCMGET adds
// about a microsecond per look): % of one core and wake-ups per second. Last, what undoing the
// damage marks of a real device's input costs per byte (MarkedInput, 4 KB reads of bytes of
// every value, so that one in 256 comes escaped), beside a plain copy of the same reads.
//
// `virtual` mode puts the plain thru case beside a virtual thru port (the session makes a
// pseudo-terminal at a path; the benchmark opens that path as the program under test would):
// unpaced throughput both ways at once, and the one-byte latency each way.
//
// The in-flight high-water mark of each direction is the largest backlog seen: bytes written at
// one far end and not yet arrived at the other, whatever holds them (the kernel's buffers, the
// forwarder's own).
//
// `forward` mode measures the command-line tool as a user runs it, `vexlor-cli capture --port
// COM1 --thru COM2 --save FILE`, unpaced both ways at once, against the in-bench relay over the
// same pseudo-terminals in the same run: rounds of relay and each tool given (e.g. an earlier
// build beside the current one), interleaved so that the load of a shared machine falls on all
// of them alike, then the median of each figure over the rounds. The tool's processor time is
// that of its whole process (the capture thread, and the main thread that saves as it captures).
//
// `answers` mode measures automatic answers: the latency from the last byte of a match written
// at the device's end to the first byte of the answer arriving there (median and 99th
// percentile, the log recording as always), then the unpaced device->host throughput through
// the thru pair with no rules, with 20 hex and text rules active, and with 18 of those and 2
// regular expressions (led by a plain byte, or not), in interleaved rounds (median of each over
// the rounds).
//
// Usage: bench_capture [seconds per mode, default 5] [paced rate in bytes/s, default 11520]
//        bench_capture answers [seconds per run, default 3] [rounds, default 3]
//        bench_capture lost [seconds per case, default 5]   (the lost-port case alone)
//        bench_capture virtual [seconds, default 5]   (plain thru beside a virtual thru port)
//        bench_capture lines [seconds per case, default 5]   (the cost of line watching)
//        bench_capture forward [seconds per run, default 5] [rounds, default 3] [vexlor-cli ...]
//            (default tool: the vexlor-cli of this build)

#include "capture/capture_control.h"
#include "capture/port_session.h"
#include "capture/serial.h"
#include "sequence/answer_engine.h"
#include "sequence/sequence_file.h"
#include "serialport/modem_watch.h"
#include "serialport/parity_marks.h"
#include "serialport/serial_port.h"

#include "bench_pty.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace vexlor;
using bench::Pty;

std::uint8_t streamByte(std::uint64_t i, unsigned seed) {
    return static_cast<std::uint8_t>((i * 131 + seed) % 251);
}

// One direction of traffic: a paced writer into one far end, a checking reader on the other.
struct Direction {
    int from = -1; // master fd the writer writes
    int to = -1;   // master fd the reader reads
    unsigned seed = 0;
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> overrun{0};
    std::atomic<std::uint64_t> arrived{0};
    std::atomic<std::uint64_t> wrong{0};
    std::atomic<std::uint64_t> maxBacklog{0};

    void reset() {
        written = 0;
        overrun = 0;
        arrived = 0;
        wrong = 0;
        maxBacklog = 0;
    }

    // rate 0: unpaced, as fast as the pseudo-terminal takes it (nothing counts as overrun).
    void write(double rate, Clock::time_point until) {
        std::uint64_t next = 0; // stream index of the next byte offered
        auto start = Clock::now();
        std::vector<std::uint8_t> chunk;
        while (Clock::now() < until) {
            std::uint64_t due;
            if (rate > 0) {
                double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                due = static_cast<std::uint64_t>(elapsed * rate);
            } else {
                due = next + 4096;
            }
            if (due > next) {
                chunk.resize(static_cast<std::size_t>(due - next));
                for (std::size_t i = 0; i < chunk.size(); ++i) {
                    chunk[i] = streamByte(next + i, seed);
                }
                ssize_t n = ::write(from, chunk.data(), chunk.size());
                std::uint64_t took = n > 0 ? static_cast<std::uint64_t>(n) : 0;
                if (rate > 0) {
                    // What the line brought and no buffer took is gone, as on a UART overrun.
                    // The stream goes on numbering so that the reader sees the gap.
                    overrun += chunk.size() - took;
                    next = due;
                } else {
                    next += took;
                }
                written += took;
            }
            if (rate > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (due > next) {
                pollfd p{from, POLLOUT, 0};
                ::poll(&p, 1, 10);
            }
        }
    }

    // Reads and checks until told to stop. Bytes skipped by an overrun are not expected.
    void read(const std::atomic<bool> &stop) {
        std::uint64_t index = 0;
        std::uint8_t buf[4096];
        while (!stop.load()) {
            pollfd p{to, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            ssize_t n = ::read(to, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != streamByte(index, seed)) {
                    // Resynchronise after a gap: paced, one left by an overrun (already counted
                    // as lost); unpaced, bytes the forwarder dropped (counted as missing). Either
                    // way the bytes after it are not counted wrong as well.
                    bool found = false;
                    for (std::uint64_t k = 1; k < 65536 && !found; ++k) {
                        if (buf[i] == streamByte(index + k, seed)) {
                            index += k;
                            found = true;
                        }
                    }
                    if (!found) {
                        ++wrong;
                    }
                }
                ++index;
            }
            if (n > 0) {
                arrived += static_cast<std::uint64_t>(n);
            }
            std::uint64_t w = written.load(), a = arrived.load();
            if (w > a && w - a > maxBacklog.load()) {
                maxBacklog = w - a;
            }
        }
    }
};

class SilentView : public SessionView {
public:
    bool askYesNo(const std::string &text) override {
        std::printf("question: %s\n", text.c_str());
        return false;
    }
    void showNotice(const std::string &text) override { std::printf("notice: %s\n", text.c_str()); }
};

// A session's errors, said where a window would show them in boxes.
void report(const SessionResult &result) {
    for (const std::string &error : result.errors) {
        std::printf("error: %s\n", error.c_str());
    }
}

std::set<int> threadIds() {
    std::set<int> ids;
    if (DIR *dir = ::opendir("/proc/self/task")) {
        while (dirent *e = ::readdir(dir)) {
            if (e->d_name[0] != '.') {
                ids.insert(std::atoi(e->d_name));
            }
        }
        ::closedir(dir);
    }
    return ids;
}

// Processor time of one thread of this process, in seconds (the scheduler's own account).
double threadCpuSeconds(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) / 1e9;
}

struct Totals {
    std::uint64_t inEntries = 0;
    std::uint64_t outEntries = 0;
};

Totals countEntries(const TSerial &serial) {
    LogView view = serial.view();
    Totals t;
    for (std::int32_t i = 0; i < view.length; i += 2) {
        (view.data[i] == LogIn ? t.inEntries : t.outEntries)++;
    }
    return t;
}

struct Mode {
    const char *name;
    bool deviceTalks;
    bool hostTalks;
};

// A fresh capture thread, as the Clear command makes it; returns its thread id, the one that
// appeared with it.
int restartCapture(PortSession &session, CaptureSlot &slot) {
    report(StopCapture(slot, session, {}));
    std::set<int> before = threadIds();
    StartCapture(slot, {});
    int tid = -1;
    for (int id : threadIds()) {
        if (!before.count(id)) {
            tid = id;
        }
    }
    return tid;
}

// The thru port of a run: COM2 (the host's pseudo-terminal pair), or a virtual port made by the
// session, which the benchmark then opens as the program under test: its descriptor becomes the
// host's end.
struct ThruSetup {
    PortConfig config = portConfigOf(PortSelection{0, 0, 0, 0, 0, 2}, {});
    std::string virtualPath; // empty: COM2

    static ThruSetup virtualPort(const std::string &path) {
        ThruSetup setup;
        setup.config.thru = {"COM2", "pty:" + path};
        setup.virtualPath = path;
        return setup;
    }
    // After the session opened: the program's end of a virtual port as host's master.
    bool connect(Pty &host) const {
        if (virtualPath.empty()) {
            return true;
        }
        const int fd = ::open(virtualPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
        if (host.master >= 0) {
            ::close(host.master);
        }
        host.master = fd;
        return true;
    }
};

void runMode(const Mode &mode, double rate, double seconds, Pty &device, Pty &host,
             PortSession &session, CaptureSlot &slot, const ThruSetup &thru = {}) {
    const int captureTid = restartCapture(session, slot);
    TSerial &serial = *slot.SerialThread;
    report(session.OpenPorts(serial, thru.config));
    if (!serial.active() || !serial.hasThru() || !thru.connect(host)) {
        std::printf("%s: the session did not open\n", mode.name);
        return;
    }

    Direction down; // device -> host (received on the monitored port)
    down.from = device.master;
    down.to = host.master;
    down.seed = 17;
    Direction up; // host -> device (forwarded from the thru port)
    up.from = host.master;
    up.to = device.master;
    up.seed = 29;

    std::atomic<bool> stopReading{false};
    std::thread downReader([&] { down.read(stopReading); });
    std::thread upReader([&] { up.read(stopReading); });

    double cpu0 = threadCpuSeconds(captureTid);
    auto start = Clock::now();
    auto until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::thread downWriter([&] {
        if (mode.deviceTalks) {
            down.write(rate, until);
        }
    });
    std::thread upWriter([&] {
        if (mode.hostTalks) {
            up.write(rate, until);
        }
    });
    downWriter.join();
    upWriter.join();
    // Delivered within the run, then a short drain for what was still on its way.
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::uint64_t downInTime = down.arrived.load(), upInTime = up.arrived.load();
    auto drainUntil = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < drainUntil &&
           (down.arrived.load() < down.written.load() || up.arrived.load() < up.written.load())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    double cpu = threadCpuSeconds(captureTid) - cpu0;
    stopReading = true;
    downReader.join();
    upReader.join();

    Totals log = countEntries(serial);
    auto lost = [](const Direction &d) {
        std::uint64_t missing =
            d.written.load() > d.arrived.load() ? d.written.load() - d.arrived.load() : 0;
        return d.overrun.load() + missing + d.wrong.load();
    };
    double mb = static_cast<double>(down.arrived.load() + up.arrived.load()) / 1e6;
    std::printf("%-22s", mode.name);
    if (mode.deviceTalks) {
        std::printf("  device->host %9.0f B/s lost %llu backlog max %llu B log %llu/%llu",
                    downInTime / elapsed, static_cast<unsigned long long>(lost(down)),
                    static_cast<unsigned long long>(down.maxBacklog.load()),
                    static_cast<unsigned long long>(log.inEntries),
                    static_cast<unsigned long long>(down.arrived.load()));
    }
    if (mode.hostTalks) {
        std::printf("  host->device %9.0f B/s lost %llu backlog max %llu B log %llu/%llu",
                    upInTime / elapsed, static_cast<unsigned long long>(lost(up)),
                    static_cast<unsigned long long>(up.maxBacklog.load()),
                    static_cast<unsigned long long>(log.outEntries),
                    static_cast<unsigned long long>(up.arrived.load()));
    }
    std::printf("  capture CPU %.3f s/MB\n", mb > 0 ? cpu / mb : 0.0);
}

// The reference: a plain relay between the two slave ends, as a program in the middle with no
// recording would be. Reads what is there (up to 4 KB) and writes it on, both ways.
void relayLoop(int a, int b, const std::atomic<bool> &stop) {
    std::uint8_t buf[4096];
    auto pass = [&](int from, int to) {
        ssize_t n = ::read(from, buf, sizeof buf);
        for (ssize_t off = 0; n > 0 && off < n && !stop.load();) {
            ssize_t w = ::write(to, buf + off, static_cast<std::size_t>(n - off));
            if (w > 0) {
                off += w;
            } else {
                pollfd p{to, POLLOUT, 0};
                ::poll(&p, 1, 10);
            }
        }
    };
    while (!stop.load()) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (::poll(p, 2, 20) <= 0) {
            continue;
        }
        if (p[0].revents & POLLIN) {
            pass(a, b);
        }
        if (p[1].revents & POLLIN) {
            pass(b, a);
        }
    }
}

// What one unpaced run measured.
struct Unpaced {
    double downMBps = 0;   // device -> host
    double upMBps = 0;     // host -> device
    double cpuPerMB = 0;   // the forwarder's processor seconds per MB moved (both directions)
    double inFlightKB = 0; // the larger high-water mark of the two directions
    unsigned long long lost = 0;
};

// The bytes waiting in the input queue of a terminal's slave end (-1 when it cannot be opened).
int inputQueued(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    int queued = -1;
    if (::ioctl(fd, FIONREAD, &queued) != 0) {
        queued = -1;
    }
    ::close(fd);
    return queued;
}

// Moves unpaced streams through whatever forwards between device and host; prints B/s per
// direction, losses, the in-flight high-water mark and the forwarder's CPU per MB (cpuOf: the
// forwarding thread's or process's CPU seconds).
Unpaced runUnpaced(const char *name, const Mode &mode, double seconds, Pty &device, Pty &host,
                   const std::function<double()> &cpuOf) {
    Direction down;
    down.from = device.master;
    down.to = host.master;
    down.seed = 17;
    Direction up;
    up.from = host.master;
    up.to = device.master;
    up.seed = 29;
    std::atomic<bool> stopReading{false};
    std::thread downReader([&] { down.read(stopReading); });
    std::thread upReader([&] { up.read(stopReading); });
    double cpu0 = cpuOf();
    auto start = Clock::now();
    auto until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::thread downWriter([&] {
        if (mode.deviceTalks) {
            down.write(0, until);
        }
    });
    std::thread upWriter([&] {
        if (mode.hostTalks) {
            up.write(0, until);
        }
    });
    downWriter.join();
    upWriter.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::uint64_t downInTime = down.arrived.load(), upInTime = up.arrived.load();
    auto drainUntil = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < drainUntil &&
           (down.arrived.load() < down.written.load() || up.arrived.load() < up.written.load())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    double cpu = cpuOf() - cpu0;
    // Bytes still missing after the drain: those that sit unread in a terminal's input queue
    // never reached the forwarder (it stopped reading), the rest it accepted and did not hand on.
    const int unreadDevice = inputQueued(device.path);
    const int unreadHost = inputQueued(host.path);
    stopReading = true;
    downReader.join();
    upReader.join();
    auto lost = [](const Direction &d) {
        std::uint64_t missing =
            d.written.load() > d.arrived.load() ? d.written.load() - d.arrived.load() : 0;
        return static_cast<unsigned long long>(missing + d.wrong.load());
    };
    double mb = static_cast<double>(down.arrived.load() + up.arrived.load()) / 1e6;
    Unpaced result;
    result.downMBps = static_cast<double>(downInTime) / elapsed / 1e6;
    result.upMBps = static_cast<double>(upInTime) / elapsed / 1e6;
    result.cpuPerMB = mb > 0 ? cpu / mb : 0.0;
    result.inFlightKB =
        static_cast<double>(std::max(down.maxBacklog.load(), up.maxBacklog.load())) / 1024;
    result.lost = lost(down) + lost(up);
    std::printf("%-22s %-18s", name, mode.name);
    if (mode.deviceTalks) {
        std::printf("  device->host %6.2f MB/s lost %llu in flight max %6.1f KB", result.downMBps,
                    lost(down), static_cast<double>(down.maxBacklog.load()) / 1024);
    }
    if (mode.hostTalks) {
        std::printf("  host->device %6.2f MB/s lost %llu in flight max %6.1f KB", result.upMBps,
                    lost(up), static_cast<double>(up.maxBacklog.load()) / 1024);
    }
    std::printf("  CPU %.4f s/MB", result.cpuPerMB);
    if (result.lost > 0) {
        std::printf("  unread in the device's tty %d B, the host's %d B", unreadDevice, unreadHost);
    }
    std::printf("\n");
    std::fflush(stdout);
    return result;
}

Unpaced runRelayReference(double seconds, Pty &device, Pty &host, const Mode &mode) {
    std::atomic<bool> stop{false};
    std::set<int> before = threadIds();
    std::thread relay([&] { relayLoop(device.slave, host.slave, stop); });
    int tid = -1;
    for (int tries = 0; tid < 0 && tries < 1000; ++tries) {
        for (int id : threadIds()) {
            if (!before.count(id)) {
                tid = id;
            }
        }
    }
    const Unpaced result = runUnpaced("plain relay (reference)", mode, seconds, device, host,
                                      [tid] { return tid > 0 ? threadCpuSeconds(tid) : 0.0; });
    stop = true;
    relay.join();
    return result;
}

// One byte at a time, each way, through the thru pair: the time from the write at one far end to
// its arrival at the other. The next byte goes only after the previous one arrived.
void runLatency(int samples, Pty &device, Pty &host, PortSession &session, CaptureSlot &slot,
                const ThruSetup &thru = {}) {
    restartCapture(session, slot);
    TSerial &serial = *slot.SerialThread;
    report(session.OpenPorts(serial, thru.config));
    if (!serial.active() || !serial.hasThru() || !thru.connect(host)) {
        std::printf("latency: the session did not open\n");
        return;
    }
    auto measure = [&](const char *what, int from, int to) {
        std::vector<double> ms;
        int lostBytes = 0;
        for (int i = 0; i < samples; ++i) {
            std::uint8_t b = static_cast<std::uint8_t>(i);
            auto t0 = Clock::now();
            if (::write(from, &b, 1) != 1) {
                continue;
            }
            std::uint8_t got = 0;
            bool arrived = false;
            while (!arrived && Clock::now() - t0 < std::chrono::seconds(2)) {
                pollfd p{to, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0 && ::read(to, &got, 1) == 1) {
                    arrived = true;
                }
            }
            if (!arrived || got != b) {
                ++lostBytes;
                continue;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        auto pct = [&](double q) {
            return ms.empty()
                       ? 0.0
                       : ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
        };
        std::printf("latency %-14s median %7.3f ms  p90 %7.3f ms  p99 %7.3f ms  max %7.3f ms  "
                    "(%zu samples, %d lost)\n",
                    what, pct(0.5), pct(0.9), pct(0.99), ms.empty() ? 0.0 : ms.back(), ms.size(),
                    lostBytes);
    };
    measure("device->host", device.master, host.master);
    measure("host->device", host.master, device.master);
}

void runIdle(double seconds, PortSession &session, CaptureSlot &slot) {
    const int tid = restartCapture(session, slot);
    TSerial &serial = *slot.SerialThread;
    auto measure = [&](const char *what) {
        double cpu0 = threadCpuSeconds(tid);
        auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        double cpu = threadCpuSeconds(tid) - cpu0;
        std::printf("idle capture thread, %-26s %.3f%% of one core\n", what, 100.0 * cpu / wall);
    };
    measure("ports closed:");
    report(session.OpenPorts(serial, portConfigOf(PortSelection{0, 0, 0, 0, 0, 2}, {})));
    measure("ports open, no traffic:");
}

// Lines that never change; the wait blocks until the watch is stopped.
class IdleLines final : public ModemLines {
public:
    explicit IdleLines(bool canWait)
        : canWait_(canWait) {
        if (::pipe(pipe_) != 0) {
            pipe_[0] = pipe_[1] = -1;
        }
    }
    ~IdleLines() override {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    std::optional<int> levels() override { return TIOCM_CTS | TIOCM_DSR; }
    std::optional<ModemCounts> counts() override {
        return canWait_ ? std::optional<ModemCounts>(ModemCounts{}) : std::nullopt;
    }
    int waitForChange() override {
        if (!canWait_) {
            return EINVAL;
        }
        pollfd p{pipe_[0], POLLIN, 0};
        return ::poll(&p, 1, -1) < 0 ? errno : 0;
    }

private:
    bool canWait_;
    int pipe_[2];
};

// Wake-ups of one thread so far (the scheduler's count of its time slices).
unsigned long long threadWakeups(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long ns = 0, waited = 0, slices = 0;
    in >> ns >> waited >> slices;
    return slices;
}

// The device's and the host's pseudo-terminals, made non-blocking and put behind COM1 and COM2
// for the port session and the tool; false (said on standard output) when the system refuses.
bool openBehindCom1AndCom2(Pty &device, Pty &host) {
    if (!device.open(Pty::Master::NonBlocking) || !host.open(Pty::Master::NonBlocking)) {
        std::printf("openpty failed: %s\n", std::strerror(errno));
        return false;
    }
    ::setenv("VEXLOR_COM1", device.path.c_str(), 1);
    ::setenv("VEXLOR_COM2", host.path.c_str(), 1);
    return true;
}

void runLines(double seconds) {
    Pty device, host;
    if (!openBehindCom1AndCom2(device, host)) {
        return;
    }
    SilentView view;
    PortSession session(view);
    CaptureSlot slot;
    runIdle(seconds, session, slot);
    report(StopCapture(slot, session, {}));

    for (const bool canWait : {true, false}) {
        const std::set<int> before = threadIds();
        std::unique_ptr<ModemWatch> watch =
            ModemWatch::start(std::make_unique<IdleLines>(canWait), 100);
        std::vector<LineReport> first;
        watch->take(first); // the levels at the start
        int tid = -1;
        for (const int id : threadIds()) {
            if (before.count(id) == 0) {
                tid = id;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // past its first look
        const double cpu0 = threadCpuSeconds(tid);
        const unsigned long long wake0 = threadWakeups(tid);
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("line watch thread, %-32s %.4f%% of one core  %6.2f wake-ups/s\n",
                    canWait ? "driver that waits (TIOCMIWAIT):" : "driver polled every 100 ms:",
                    100.0 * (threadCpuSeconds(tid) - cpu0) / wall,
                    static_cast<double>(threadWakeups(tid) - wake0) / wall);
        const auto stopAt = Clock::now();
        watch.reset();
        std::printf("line watch thread, stopped in %.3f ms\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - stopAt).count());
    }

    // The reads as a marking line discipline gives them: a data 0xFF comes as 0xFF 0xFF.
    std::vector<std::uint8_t> marked;
    for (int i = 0; i < 4096; ++i) {
        const auto byte = static_cast<std::uint8_t>((i * 7) & 0xFF);
        marked.push_back(byte);
        if (byte == 0xFF) {
            marked.push_back(0xFF);
        }
    }
    constexpr int kReads = 16384; // 64 MB
    std::vector<std::uint8_t> out(8192);
    std::vector<LineReport> reports;
    MarkedInput input;
    std::uint64_t sink = 0;
    auto start = Clock::now();
    for (int i = 0; i < kReads; ++i) {
        reports.clear();
        sink += static_cast<std::uint64_t>(input.take(marked, out.data(), 8192, reports));
    }
    const double decodeS = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (int i = 0; i < kReads; ++i) {
        std::copy(marked.begin(), marked.end(), out.begin());
        sink += out[static_cast<std::size_t>(i) % 4096];
    }
    const double copyS = std::chrono::duration<double>(Clock::now() - start).count();
    const double mb = static_cast<double>(marked.size()) * kReads / 1e6;
    std::printf("marked input undone: %8.1f MB/s (%.2f ns/byte)   plain copy: %8.1f MB/s (%.2f "
                "ns/byte)   [%llu]\n",
                mb / decodeS, decodeS * 1e9 / (mb * 1e6), mb / copyS, copyS * 1e9 / (mb * 1e6),
                static_cast<unsigned long long>(sink % 10));
}

// A pseudo-terminal pair behind a symbolic link, as udev names an adapter.
struct LinkedPty {
    Pty pty;
    std::string link;
    bool open(const std::string &at) {
        link = at;
        if (!pty.open(Pty::Master::NonBlocking)) {
            return false;
        }
        ::unlink(link.c_str());
        if (::symlink(pty.path.c_str(), link.c_str()) != 0) {
            return false;
        }
        ::close(pty.slave); // only the capture's open keeps the device alive now
        pty.slave = -1;
        return true;
    }
    // The link goes first, as udev removes it: pty numbers are reused at once by any program on
    // the machine, and a link left to a dead number would hand the loop another terminal.
    void pull() {
        ::unlink(link.c_str());
        ::close(pty.master);
        pty.master = -1;
    }
};

void runLost(double seconds) {
    char dir[] = "/tmp/vexlor-bench-lost-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        std::printf("lost port: mkdtemp failed\n");
        return;
    }
    LinkedPty device, host;
    if (!device.open(std::string(dir) + "/device") || !host.open(std::string(dir) + "/host")) {
        std::printf("lost port: cannot make the linked pseudo-terminals\n");
        return;
    }
    ::setenv("VEXLOR_COM3", device.link.c_str(), 1);
    ::setenv("VEXLOR_COM4", host.link.c_str(), 1);

    SilentView view;
    PortSession session(view);
    CaptureSlot slot;
    const int tid = restartCapture(session, slot);
    TSerial &serial = *slot.SerialThread;
    // COM3 monitored (port item 2), COM4 as thru (thru item 4: after "inactive", COM1..COM3).
    const PortConfig config = portConfigOf(PortSelection{2, 0, 0, 0, 0, 4}, {});
    report(session.OpenPorts(serial, config));
    if (!serial.active() || !serial.hasThru()) {
        std::printf("lost port: the session did not open\n");
        return;
    }
    auto measure = [&](const char *what) {
        const double cpu0 = threadCpuSeconds(tid);
        const std::uint64_t passes0 = serial.passCount();
        const std::uint64_t attempts0 = serial.reopenAttempts();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = threadCpuSeconds(tid) - cpu0;
        std::printf("lost port: capture thread, %-24s %7.2f wake-ups/s  %.4f%% of one core  "
                    "(%.2f reopen attempts/s)\n",
                    what, static_cast<double>(serial.passCount() - passes0) / wall,
                    100.0 * cpu / wall,
                    static_cast<double>(serial.reopenAttempts() - attempts0) / wall);
    };
    auto waitLost = [&](PortRole role) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!serial.portLost(role) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        report(session.reportPortEvents(serial, config));
        return serial.portLost(role);
    };
    measure("both ports open, idle:");
    device.pull();
    if (!waitLost(PortRole::Monitored)) {
        std::printf("lost port: the loss was not seen\n");
        return;
    }
    measure("monitored port lost:");
    host.pull();
    if (!waitLost(PortRole::Thru)) {
        std::printf("lost port: the loss was not seen\n");
        return;
    }
    measure("both ports lost:");
    report(StopCapture(slot, session, {}));
    ::unlink(device.link.c_str());
    ::unlink(host.link.c_str());
    ::rmdir(dir);
}

// Processor time of a whole process so far (its threads' own accounts, in seconds).
double processCpuSeconds(pid_t pid) {
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR *dir = ::opendir(tasks.c_str())) {
        while (dirent *e = ::readdir(dir)) {
            if (e->d_name[0] == '.') {
                continue;
            }
            std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
            unsigned long long ns = 0;
            if (in >> ns) {
                total += static_cast<double>(ns) / 1e9;
            }
        }
        ::closedir(dir);
    }
    return total;
}

// A vexlor-cli capture between the two pseudo-terminals, saving to a file as it captures; its
// standard error goes to a file, read to see that it has started.
struct CliCapture {
    pid_t pid = -1;
    std::string errPath;

    bool start(const std::string &cli, const std::string &dir) {
        errPath = dir + "/err.txt";
        const std::string save = dir + "/forward.VEX";
        ::unlink(save.c_str());
        // The last run's text says "capturing" too: read before this tool has truncated it, it
        // would start the traffic before the tool has opened and purged the ports, and the bytes
        // written meanwhile would be purged and counted as lost.
        ::unlink(errPath.c_str());
        std::vector<std::string> words{cli,    "capture", "--port", "COM1", "--thru",
                                       "COM2", "--save",  save,     "--no"};
        std::vector<char *> argv;
        for (auto &w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = ::open("/dev/null", O_RDWR);
            if (err < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 ||
                ::dup2(err, 2) < 0) {
                ::_exit(126);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid < 0) {
            return false;
        }
        // Started once it says it is capturing; a tool that has ended has failed.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            std::ifstream in(errPath);
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            if (text.find("vexlor-cli: capturing") != std::string::npos) {
                return true;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                std::printf("vexlor-cli did not start: %s\n", text.c_str());
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Ends the capture as a user does (SIGTERM) and waits for the tool to finish its file.
    int stop() {
        if (pid <= 0) {
            return -1;
        }
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The relay and each tool in turn, rounds times; then the medians side by side.
void runForward(double seconds, int rounds, const std::vector<std::string> &tools) {
    char dir[] = "/tmp/vexlor-bench-forward-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        std::printf("forward: mkdtemp failed\n");
        return;
    }
    const Mode both{"both directions", true, true};
    std::vector<std::string> names{"plain relay"};
    names.insert(names.end(), tools.begin(), tools.end());
    std::vector<std::vector<Unpaced>> results(names.size());
    std::printf("unpaced, both directions at once, %.1f s per run, %d rounds\n", seconds, rounds);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t t = 0; t < names.size(); ++t) {
            // Fresh pseudo-terminals for every run: nothing one forwarder left in a terminal's
            // queues or settings reaches the next.
            Pty device, host;
            if (!openBehindCom1AndCom2(device, host)) {
                return;
            }
            if (t == 0) {
                results[0].push_back(runRelayReference(seconds, device, host, both));
                continue;
            }
            // The tool opens the devices alone, as it would a real adapter: nothing else in this
            // process has them open meanwhile.
            for (Pty *pty : {&device, &host}) {
                ::close(pty->slave);
                pty->slave = -1;
            }
            CliCapture cli;
            if (cli.start(tools[t - 1], dir)) {
                const pid_t pid = cli.pid;
                const std::string label = "vexlor-cli #" + std::to_string(t);
                results[t].push_back(runUnpaced(label.c_str(), both, seconds, device, host,
                                                [pid] { return processCpuSeconds(pid); }));
                const int code = cli.stop();
                if (code != 0) {
                    std::printf("vexlor-cli #%zu ended with %d\n", t, code);
                }
            }
        }
    }
    std::printf("medians of %d rounds (per direction; CPU per MB moved both ways):\n", rounds);
    auto medianOf = [](const std::vector<Unpaced> &runs, double Unpaced::*field) {
        std::vector<double> v;
        for (const Unpaced &u : runs) {
            v.push_back(u.*field);
        }
        return median(v);
    };
    const double relayDown = medianOf(results[0], &Unpaced::downMBps);
    const double relayUp = medianOf(results[0], &Unpaced::upMBps);
    const double relayCpu = medianOf(results[0], &Unpaced::cpuPerMB);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double down = medianOf(results[i], &Unpaced::downMBps);
        const double up = medianOf(results[i], &Unpaced::upMBps);
        const double cpu = medianOf(results[i], &Unpaced::cpuPerMB);
        unsigned long long lost = 0;
        for (const Unpaced &u : results[i]) {
            lost += u.lost;
        }
        std::printf(
            "  %s\n    device->host %6.2f MB/s (%.2fx relay)  host->device %6.2f MB/s "
            "(%.2fx relay)  CPU %.4f s/MB (%.2fx relay)  in flight max %.1f KB  lost %llu\n",
            names[i].c_str(), down, relayDown > 0 ? down / relayDown : 0.0, up,
            relayUp > 0 ? up / relayUp : 0.0, cpu, relayCpu > 0 ? cpu / relayCpu : 0.0,
            medianOf(results[i], &Unpaced::inFlightKB), lost);
    }
    ::unlink((std::string(dir) + "/err.txt").c_str());
    ::unlink((std::string(dir) + "/forward.VEX").c_str());
    ::rmdir(dir);
}

// The vexlor-cli built beside this program.
std::string builtCli() {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    path = path.substr(0, path.rfind('/'));
    return path.substr(0, path.rfind('/')) + "/src/cli/vexlor-cli";
}

} // namespace

// The thru port as a virtual port beside the plain one: unpaced throughput both ways at once and
// the one-byte latency, plain thru first, then through a virtual port (the program under test's
// end opened by the benchmark), in one run.
void runVirtual(double seconds) {
    char dir[] = "/tmp/vexlor-bench-virtual-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        std::printf("virtual port: mkdtemp failed\n");
        return;
    }
    Pty device, host;
    if (!openBehindCom1AndCom2(device, host)) {
        return;
    }
    SilentView view;
    PortSession session(view);
    CaptureSlot slot;
    const Mode both{"both directions", true, true};
    const ThruSetup plain;
    const ThruSetup virtualPort = ThruSetup::virtualPort(std::string(dir) + "/COM2");
    for (const auto &[name, thru] : {std::pair{"plain thru (COM2)", &plain},
                                     std::pair{"virtual port (pty:PATH)", &virtualPort}}) {
        std::printf("%s, unpaced, %.1f s\n", name, seconds);
        Pty programEnd; // the program's end of the virtual port, or unused
        Pty &hostEnd = thru->virtualPath.empty() ? host : programEnd;
        runMode(both, 0, seconds, device, hostEnd, session, slot, *thru);
        runLatency(300, device, hostEnd, session, slot, *thru);
        report(StopCapture(slot, session, {}));
    }
    ::rmdir(dir);
}

// 20 rules that the benchmark's streams never match (a byte of 251 and up does not occur) or
// rarely do. Regexes 1: the last two are regular expressions led by a plain byte (the search
// looks only where that byte is); 2: regular expressions without one (led by a class, or with
// alternatives), which the search tries at every place of the window.
SequenceSet benchRules(int regexes) {
    const bool withRegex = regexes != 0;
    std::string text = "item Reply = hex:06\n";
    for (int i = 0; i < 20; ++i) {
        if (withRegex && i >= 18) {
            if (regexes == 1) {
                text += i == 18 ? "answer regex:\\xFB[\\x00-\\x20]+\\xFC => Reply\n"
                                : "answer regex:T=[0-9]+\\r\\n => Reply\n";
            } else {
                text += i == 18 ? "answer regex:[0-9]+\\xFB => Reply\n"
                                : "answer regex:OK\\xFC|ERR\\xFD => Reply\n";
            }
        } else if (i % 2 == 0) {
            char hex[32];
            std::snprintf(hex, sizeof hex, "FB %02X FD", i);
            text += std::string("answer hex:") + hex + " => Reply\n";
        } else {
            text += "answer text:PING" + std::to_string(i) + "\\xFE => Reply\n";
        }
    }
    SequenceFileRead read = parseSequenceText(text);
    for (const auto &error : read.errors) {
        std::printf("rule error: %s\n", describe(error).c_str());
    }
    return read.set;
}

void runAnswers(double seconds, int rounds) {
    Pty device, host;
    if (!openBehindCom1AndCom2(device, host)) {
        return;
    }
    SilentView view;
    PortSession session(view);
    CaptureSlot slot;

    // Latency: "PING\r\n" written at the device's end, "PONG\r\n" expected back.
    {
        restartCapture(session, slot);
        TSerial &serial = *slot.SerialThread;
        report(session.OpenPorts(serial, portConfigOf(PortSelection{}, {})));
        SequenceSet set = parseSequenceText("item Pong = text:PONG\\r\\n\n"
                                            "answer text:PING\\r\\n => Pong\n")
                              .set;
        serial.setAnswers(std::make_shared<AnswerEngine>(set));
        std::vector<double> ms;
        int missing = 0;
        const int samples = 2000;
        const char ping[] = "PING\r\n";
        for (int i = 0; i < samples; ++i) {
            // The first five bytes, then the last one timed: the match completes with it.
            if (::write(device.master, ping, 5) != 5) {
                ++missing;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const auto t0 = Clock::now();
            if (::write(device.master, ping + 5, 1) != 1) {
                ++missing;
                continue;
            }
            std::uint8_t got[6];
            std::size_t have = 0;
            bool first = false;
            double firstMs = 0;
            while (have < 6 && Clock::now() - t0 < std::chrono::seconds(2)) {
                pollfd p{device.master, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) {
                    continue;
                }
                const ssize_t n = ::read(device.master, got + have, 6 - have);
                if (n > 0) {
                    if (!first) {
                        first = true;
                        firstMs =
                            std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                    }
                    have += static_cast<std::size_t>(n);
                }
            }
            if (have != 6 || std::memcmp(got, "PONG\r\n", 6) != 0) {
                ++missing;
                continue;
            }
            ms.push_back(firstMs);
        }
        std::sort(ms.begin(), ms.end());
        auto pct = [&](double q) {
            return ms.empty()
                       ? 0.0
                       : ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
        };
        std::printf("answer latency (last byte of the match in -> first byte of the answer out, "
                    "recording): median %7.3f ms  p90 %7.3f ms  p99 %7.3f ms  max %7.3f ms  "
                    "(%zu samples, %d missing; log %d entries)\n",
                    pct(0.5), pct(0.9), pct(0.99), ms.empty() ? 0.0 : ms.back(), ms.size(), missing,
                    serial.log().length() / 2);
    }

    // Throughput with and without rules, interleaved rounds.
    const Mode down{"device->host only", true, false};
    struct Case {
        const char *name;
        int rules;   // 0, or 20
        int regexes; // as benchRules takes it
        std::vector<double> mbps;
    };
    Case cases[] = {{"no rules", 0, 0, {}},
                    {"20 hex/text rules", 20, 0, {}},
                    {"18 hex/text + 2 regex, led by a byte", 20, 1, {}},
                    {"18 hex/text + 2 regex, any start", 20, 2, {}}};
    for (int round = 0; round < rounds; ++round) {
        for (Case &c : cases) {
            const int tid = restartCapture(session, slot);
            TSerial &serial = *slot.SerialThread;
            report(session.OpenPorts(serial, portConfigOf(PortSelection{0, 0, 0, 0, 0, 2}, {})));
            if (c.rules > 0) {
                serial.setAnswers(std::make_shared<AnswerEngine>(benchRules(c.regexes)));
            }
            const Unpaced result = runUnpaced(c.name, down, seconds, device, host,
                                              [tid] { return threadCpuSeconds(tid); });
            c.mbps.push_back(result.downMBps);
        }
    }
    report(StopCapture(slot, session, {}));
    const double base = median(cases[0].mbps);
    for (const Case &c : cases) {
        const double m = median(c.mbps);
        std::printf("median over %d rounds: %-38s %7.2f MB/s  (%+.1f %% against no rules)\n",
                    rounds, c.name, m, base > 0 ? 100.0 * (m - base) / base : 0.0);
    }
}

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "answers") == 0) {
        runAnswers(argc > 2 ? std::atof(argv[2]) : 3.0, argc > 3 ? std::atoi(argv[3]) : 3);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "virtual") == 0) {
        runVirtual(argc > 2 ? std::atof(argv[2]) : 5.0);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "forward") == 0) {
        std::vector<std::string> tools(argv + std::min(argc, 4), argv + argc);
        if (tools.empty()) {
            tools.push_back(builtCli());
        }
        runForward(argc > 2 ? std::atof(argv[2]) : 5.0, argc > 3 ? std::atoi(argv[3]) : 3, tools);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "lines") == 0) {
        runLines(argc > 2 ? std::atof(argv[2]) : 5.0);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "lost") == 0) {
        runLost(argc > 2 ? std::atof(argv[2]) : 5.0);
        return 0;
    }
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    double rate = argc > 2 ? std::atof(argv[2]) : 11520.0;

    Pty device, host;
    if (!openBehindCom1AndCom2(device, host)) {
        return 1;
    }

    SilentView view;
    PortSession session(view);
    CaptureSlot slot;

    const Mode modes[] = {
        {"both directions", true, true},
        {"device->host only", true, false},
        {"host->device only", false, true},
    };
    std::printf("paced at %.0f B/s per direction, %.1f s per mode\n", rate, seconds);
    for (const Mode &m : modes) {
        runMode(m, rate, seconds, device, host, session, slot);
    }
    std::printf("unpaced (as fast as the pseudo-terminals take it), %.1f s per mode\n", seconds);
    for (const Mode &m : modes) {
        runMode(m, 0, seconds, device, host, session, slot);
    }
    // The capture's ports are closed here, so the relay has the slave ends to itself.
    report(StopCapture(slot, session, {}));
    for (const Mode &m : modes) {
        runRelayReference(seconds, device, host, m);
    }
    runLatency(300, device, host, session, slot);
    runIdle(seconds, session, slot);
    report(StopCapture(slot, session, {}));
    runLost(seconds);
    return 0;
}
