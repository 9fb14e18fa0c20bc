#pragma once
// The requests to end a capture cleanly: on POSIX every terminating signal that can be caught and
// does not report a fault of the program itself (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM, the real-time signals and the like); on Windows Ctrl+C, Ctrl+Break and the
// closing of the console, a logoff or a shutdown.
//
// While a StopSignals object lives, a request only sets a flag and wakes waitFor(), so the
// capture ends as if its time were up and its files are written. A signal that was ignored when
// the object was made (nohup ignores SIGHUP) stays ignored, except SIGINT and SIGTERM, which
// always end the capture. The previous dispositions come back when the object is destroyed.
// One object at a time.

#include <chrono>
#include <string>

#include "capture/host_signal.h"

namespace vexlor::cli {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    bool ok() const; // false when the wake-up or a handler could not be set up
    bool raised() const;
    // The last request by name ("SIGINT", "SIGHUP", "Ctrl+C"); empty when none has arrived.
    std::string signalName() const;

    // How a user asks for the end, for the line that says a capture runs: "Ctrl+C or SIGTERM"
    // on POSIX, "Ctrl+C or Ctrl+Break" on Windows.
    static const char *howToStop();

    // Waits until a request has arrived, timeout has passed or the capture thread has raised
    // wake (its descriptor, or on Windows its event; a wake that is not waitable() is left out,
    // and the caller bounds the timeout instead); true when a request has arrived.
    bool waitFor(std::chrono::milliseconds timeout, const HostSignal &wake);
    // The same without the capture thread: only a request or the timeout ends the wait.
    bool waitFor(std::chrono::milliseconds timeout);
};

} // namespace vexlor::cli
