#include "serialport/modem_watch.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>

namespace vexlor {
namespace {

// The signal that ends a blocked TIOCMIWAIT. A real-time one: nothing of the system's or of a
// toolkit's uses it, and it is only ever sent to our own watch threads.
int wakeSignal() {
    return SIGRTMIN + 5;
}

extern "C" void ignoreWake(int) {}

void installWakeHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = ignoreWake;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the wait must return EINTR
        ::sigaction(wakeSignal(), &action, nullptr);
    });
}

struct Line {
    int bit;
    int ModemCounts::*count;
    LineSignal signal;
};
constexpr Line kLines[] = {
    {TIOCM_CTS, &ModemCounts::cts, LineSignal::Cts},
    {TIOCM_DSR, &ModemCounts::dsr, LineSignal::Dsr},
    {TIOCM_CAR, &ModemCounts::dcd, LineSignal::Dcd},
    {TIOCM_RNG, &ModemCounts::ri, LineSignal::Ri},
};

} // namespace

void modemChanges(int before, int after, const std::optional<ModemCounts> &countsBefore,
                  const std::optional<ModemCounts> &countsAfter, std::vector<LineReport> &out) {
    for (const Line &line : kLines) {
        const bool was = (before & line.bit) != 0;
        const bool is = (after & line.bit) != 0;
        int moved = 0;
        if (countsBefore && countsAfter) {
            moved = (*countsAfter).*line.count - (*countsBefore).*line.count;
        }
        // A pulse the thread was too slow to see at its level: the driver counted it. (Some
        // drivers count only one edge of RI, hence one count with the level unchanged.)
        if ((was == is && moved >= 1) || (was != is && moved >= 3)) {
            out.push_back({lineLevelKind(line.signal, !was), -1});
            out.push_back({lineLevelKind(line.signal, was), -1});
        }
        if (was != is) {
            out.push_back({lineLevelKind(line.signal, is), -1});
        }
    }
}

std::unique_ptr<ModemWatch> ModemWatch::start(std::unique_ptr<ModemLines> lines, int pollMs) {
    const std::optional<int> levels = lines->levels();
    if (!levels) {
        return nullptr;
    }
    std::unique_ptr<ModemWatch> watch(new ModemWatch(std::move(lines), pollMs));
    if (!watch->ready_.ok() || !watch->stopPipe_.ok()) {
        return nullptr; // descriptors ran out: the lines go unwatched, the port still works
    }
    // The levels at the start, as changes from all off: a reader learns the lines' state at the
    // open, and a mirror copies it.
    watch->note(*levels, watch->counts_);
    installWakeHandler();
    watch->thread_ = std::thread([w = watch.get()] { w->run(); });
    return watch;
}

ModemWatch::ModemWatch(std::unique_ptr<ModemLines> lines, int pollMs)
    : lines_(std::move(lines))
    , pollMs_(pollMs) {
    counts_ = lines_->counts();
    if (!counts_) {
        mode_.store(Mode::Poll); // a driver without counters has no wait either
    }
}

ModemWatch::~ModemWatch() {
    stop_.store(true);
    stopPipe_.notify();
    if (thread_.joinable()) {
        // A signal that lands just before the thread enters its wait is lost, so it is repeated
        // until the thread says it has ended (it tests stop_ before every wait).
        const pthread_t handle = thread_.native_handle();
        while (!ended_.load()) {
            ::pthread_kill(handle, wakeSignal());
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 1);
        }
        thread_.join();
    }
}

void ModemWatch::take(std::vector<LineReport> &out) {
    ready_.drain();
    std::lock_guard lock(mutex_);
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
}

void ModemWatch::note(int levels, const std::optional<ModemCounts> &counts) {
    std::vector<LineReport> changes;
    modemChanges(levels_, levels, counts_, counts, changes);
    levels_ = levels;
    if (counts) {
        counts_ = counts;
    }
    if (changes.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        pending_.insert(pending_.end(), changes.begin(), changes.end());
    }
    ready_.notify();
}

void ModemWatch::run() {
    // The thread inherits its creator's mask: a host that blocks signals in its threads must not
    // block the one that ends the wait.
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, wakeSignal());
    ::pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
    while (!stop_.load()) {
        if (mode_.load() == Mode::Wait) {
            const int result = lines_->waitForChange();
            if (result == EINTR) {
                continue;
            }
            if (result != 0) {
                if (result == EIO || result == EBADF || result == ENXIO || result == ENODEV) {
                    break; // hung up: the port's read tells the loop
                }
                mode_.store(Mode::Poll); // the driver keeps counters but cannot wait
                continue;
            }
        } else {
            pollfd p{stopPipe_.readFd(), POLLIN, 0};
            if (::poll(&p, 1, pollMs_) != 0) {
                continue; // stopped (or interrupted: the loop's test decides)
            }
        }
        const std::optional<int> levels = lines_->levels();
        if (!levels) {
            break; // the device went away
        }
        note(*levels, lines_->counts());
    }
    ended_.store(true);
}

} // namespace vexlor

namespace vexlor {
namespace {

class DeviceModemLines final : public ModemLines {
public:
    explicit DeviceModemLines(int fd)
        : fd_(fd) {}

    std::optional<int> levels() override {
        int bits = 0;
        if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
            return std::nullopt;
        }
        return bits;
    }

    std::optional<ModemCounts> counts() override {
        const std::optional<DriverCounts> all = readDriverCounts(fd_);
        if (!all) {
            return std::nullopt;
        }
        return all->modem;
    }

    int waitForChange() override {
#if defined(TIOCMIWAIT)
        const int mask = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG;
        return ::ioctl(fd_, TIOCMIWAIT, mask) == 0 ? 0 : errno;
#else
        return EINVAL;
#endif
    }

private:
    const int fd_;
};

} // namespace

std::unique_ptr<ModemLines> deviceModemLines(int fd) {
    return std::make_unique<DeviceModemLines>(fd);
}

} // namespace vexlor
