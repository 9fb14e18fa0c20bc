#pragma once
// Watching a device's modem inputs (CTS, DSR, DCD, RI) beside the capture loop, which never
// waits for them itself: a small thread per open port turns each change into a LineReport and
// makes a descriptor readable, which the port's waiter polls with its input, so the loop wakes
// for a line change as it does for a byte.
//
// Principles of operation
// - How the lines are read is a ModemLines: the device's ioctls (TIOCMGET, TIOCGICOUNT,
//   TIOCMIWAIT), or a test's script.
// - A device that can wait for a change (TIOCMIWAIT) is watched by a thread blocked in that wait:
//   no wake-up at all while nothing changes. One whose wait is refused is asked for its levels
//   every pollMs instead, and only while it is open. A device without levels (a pseudo-terminal)
//   is not watched at all: start() returns null and nothing runs.
// - The levels found at the start are the first changes (from all off): the inputs that are on.
// - The driver's counters (TIOCGICOUNT) say how often each line moved: a pulse shorter than the
//   thread's wake-up still shows as two changes.
// - Stopping ends the thread promptly: a blocked wait is interrupted by a signal to that thread
//   (its handler does nothing and is installed without SA_RESTART, so the wait returns EINTR),
//   repeated until the thread has seen the stop; a polling thread sleeps on a pipe that the stop
//   writes to.
// POSIX only.

#include "serialport/driver_counts.h"
#include "serialport/line_event.h"
#include "serialport/self_pipe.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vexlor {

class ModemLines {
public:
    virtual ~ModemLines() = default;
    // The levels as TIOCM_* bits; nothing when the device has no modem lines.
    virtual std::optional<int> levels() = 0;
    // The driver's counters; nothing when it keeps none.
    virtual std::optional<ModemCounts> counts() = 0;
    // Blocks until an input changes: 0, or the errno of the wait (EINTR when interrupted;
    // EINVAL, ENOTTY or ENOIOCTLCMD-like codes when the device cannot wait).
    virtual int waitForChange() = 0;
};

class ModemWatch {
public:
    enum class Mode { Wait, Poll };

    // Starts watching, or null when the device has no modem lines. pollMs is the interval of a
    // device that cannot wait for a change.
    static std::unique_ptr<ModemWatch> start(std::unique_ptr<ModemLines> lines, int pollMs);
    ~ModemWatch(); // stops and joins the thread

    ModemWatch(const ModemWatch &) = delete;
    ModemWatch &operator=(const ModemWatch &) = delete;

    // Readable while changes wait to be taken.
    int readyFd() const { return ready_.readFd(); }
    // Appends the changes seen since the last call, oldest first (offset -1: they happened
    // now), and empties readyFd(). Never blocks for longer than the thread's append.
    void take(std::vector<LineReport> &out);
    // How the thread watches: known once it has tried the wait (Poll from the start when the
    // device keeps no counters).
    Mode mode() const { return mode_.load(); }

private:
    ModemWatch(std::unique_ptr<ModemLines> lines, int pollMs);
    void run();
    void note(int levels, const std::optional<ModemCounts> &counts);

    std::unique_ptr<ModemLines> lines_;
    const int pollMs_;
    int levels_ = 0; // as last reported
    std::optional<ModemCounts> counts_;
    SelfPipe ready_;
    SelfPipe stopPipe_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::atomic<Mode> mode_{Mode::Wait};
    std::mutex mutex_;
    std::vector<LineReport> pending_;
    std::thread thread_;
};

// The changes between two readings of the inputs: per line whose level differs one report of
// its new level, and per line whose counter moved by two or more (or by one while the level is
// back where it was) the pulse in between as well. With no counters only the levels count.
void modemChanges(int before, int after, const std::optional<ModemCounts> &countsBefore,
                  const std::optional<ModemCounts> &countsAfter, std::vector<LineReport> &out);

// The device's own lines: the ioctls on fd, which must stay open for as long as the watch runs.
std::unique_ptr<ModemLines> deviceModemLines(int fd);

} // namespace vexlor
