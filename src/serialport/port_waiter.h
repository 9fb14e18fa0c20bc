#pragma once
// Waiting for whichever of up to two ports has input first, or for a wake-up from another
// thread. The capture loop uses it so that a quiet monitored port never holds up the thru port,
// and so that a published send queue or a cleared Active flag ends the wait at once.
//
// wake() may be called from any thread at any time; a wake-up that arrives while nobody waits is
// kept until the next wait returns because of it (wakes do not count, one is enough). wake() is
// async-signal-safe.

#include <cstdint>
#include <memory>

namespace vexlor {

class SerialPort;

// One implementation per backend, chosen with the serial ports it waits for: the POSIX one polls
// the descriptors of PosixWaitable ports (ttys, sockets) and a self-pipe; a Windows one would wait
// on the ports' overlapped-read events and a wake event.
class PortWaiter {
public:
    PortWaiter();
    ~PortWaiter();
    PortWaiter(const PortWaiter &) = delete;
    PortWaiter &operator=(const PortWaiter &) = delete;

    struct Ready {
        bool first = false; // input (or hung up / failed)
        bool second = false;
        bool woken = false;
        bool firstWritable = false; // only when asked for
        bool secondWritable = false;
    };

    // What a wait watches a port for: input, room for output, or both. A hung-up or failed port
    // is reported (as input) whatever was asked.
    struct Interest {
        bool input = true;
        bool output = false;
    };

    // Waits up to timeoutMs (negative: without limit) for input on first or second (either may
    // be null) or a wake-up. A port that has hung up or failed counts as having input, so that
    // its next read reports the failure. Called by one thread at a time.
    Ready wait(SerialPort *first, SerialPort *second, int timeoutMs);
    Ready wait(SerialPort *first, Interest firstInterest, SerialPort *second,
               Interest secondInterest, int timeoutMs);

    void wake();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vexlor
