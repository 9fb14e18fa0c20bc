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
// Where the platform offers no descriptor the host can watch, descriptor() is -1 and the host
// keeps polling the log instead.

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
    // Readable while signalled; -1 when there is nothing to watch.
    int descriptor() const { return fd_; }
    // Whether a notify() is waiting to be drained (tests, the host's own checks).
    bool signalled() const { return pending_.load(); }

private:
    void raise();   // makes the descriptor readable
    void consume(); // makes it unreadable again

    std::atomic<bool> pending_{false};
    int fd_ = -1;      // watched by the host
    int writeFd_ = -1; // written by raise(); the same as fd_ for an eventfd
};

} // namespace vexlor
