#pragma once
// HostSignal: the capture thread's wake-up for a host that sleeps while the log is still.
//
// The capture thread calls notify() after a pass that appended to the log. The first notify()
// after a drain() makes descriptor() readable; further calls do nothing (no system call) until
// the host has called drain(), so a stream costs the capture thread one write per host wake-up,
// not one per pass. The host watches descriptor() (a QSocketNotifier, poll) and calls drain()
// before it reads the log length: every append made before a notify() that found the signal
// already raised is visible to the host after that drain() returns, and every later append raises
// the signal again. So a host that drains, then finds the length unchanged, may sleep until the
// descriptor becomes readable without missing growth.
//
// What the host sleeps on: descriptor() on POSIX (readable while signalled; a socket notifier or
// poll watches it), eventHandle() on Windows (a manual-reset event object, set while signalled;
// WaitForMultipleObjects watches it). Only when the system refused to make either (waitable()
// false: out of descriptors or handles) does the host have to poll the log instead.

#include <atomic>

namespace vexlor {

class HostSignal {
public:
    HostSignal();
    ~HostSignal();
    HostSignal(const HostSignal &) = delete;
    HostSignal &operator=(const HostSignal &) = delete;

    // Capture thread: the log has grown.
    void notify();
    // Host: clears the signal. Then read the log.
    void drain();
    // Readable while signalled; -1 when there is nothing to watch (always on Windows).
    int descriptor() const { return fd_; }
    // Windows: the event's HANDLE, set while signalled; null elsewhere or when there is none.
    void *eventHandle() const { return event_; }
    // Whether the host can sleep on the signal (through one of the two above).
    bool waitable() const { return fd_ >= 0 || event_ != nullptr; }
    // Whether a notify() is waiting to be drained (tests, the host's own checks).
    bool signalled() const { return pending_.load(); }

private:
    void raise();   // makes the descriptor readable
    void consume(); // makes it unreadable again

    std::atomic<bool> pending_{false};
    int fd_ = -1;           // watched by the host
    int writeFd_ = -1;      // written by raise(); the same as fd_ for an eventfd
    void *event_ = nullptr; // Windows: set by raise(), reset by consume()
};

} // namespace vexlor
