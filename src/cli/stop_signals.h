#pragma once
// SIGINT and SIGTERM as a request to end a capture cleanly.
//
// While a StopSignals object lives, both signals only set a flag and write one byte to a pipe
// (all that is safe in a signal handler); the capture's main loop waits on that pipe. The
// previous dispositions come back when the object is destroyed. One object at a time.

#include <chrono>

namespace vexlor::cli {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    bool ok() const; // false when the pipe or a handler could not be set up
    bool raised() const;
    int signalNumber() const; // the last signal caught; 0 when none

    // Waits until a signal has arrived or timeout has passed; true when one has arrived.
    bool waitFor(std::chrono::milliseconds timeout);
};

} // namespace vexlor::cli
