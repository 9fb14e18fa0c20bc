// StopSignals on Windows: a console control handler. The system calls it on a thread of its own;
// it records the event and sets a manual-reset event that waitFor() waits on, together with the
// capture thread's own event.
//
// For the closing of the console, a logoff or a shutdown the process ends as soon as the handler
// returns, so the handler holds on until the capture has written its files (the StopSignals
// object is destroyed) or the system's own grace period is nearly over.

#include "cli/stop_signals.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace vexlor::cli {

namespace {

std::atomic<DWORD> gEvent{0};
std::atomic<bool> gRaised{false};
HANDLE gWake = nullptr;     // set on a request
HANDLE gFinished = nullptr; // set when the capture is done with it
bool gOk = false;

constexpr DWORD kGraceMs = 4500; // the system ends the process about 5 s after a close

BOOL WINAPI onControl(DWORD event) {
    gEvent.store(event);
    gRaised.store(true);
    SetEvent(gWake);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        WaitForSingleObject(gFinished, kGraceMs);
    }
    return TRUE;
}

} // namespace

StopSignals::StopSignals() {
    gRaised.store(false);
    gEvent.store(0);
    gWake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gFinished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gOk = gWake != nullptr && gFinished != nullptr && SetConsoleCtrlHandler(onControl, TRUE);
}

StopSignals::~StopSignals() {
    if (gOk) {
        SetConsoleCtrlHandler(onControl, FALSE);
    }
    if (gFinished != nullptr) {
        SetEvent(gFinished); // a handler still holding on may let the process end now
    }
    gOk = false;
    // The events stay: a handler thread may still be waiting on gFinished, and the process
    // ends soon after anyway.
}

bool StopSignals::ok() const {
    return gOk;
}

bool StopSignals::raised() const {
    return gRaised.load();
}

std::string StopSignals::signalName() const {
    if (!raised()) {
        return {};
    }
    switch (gEvent.load()) {
    case CTRL_C_EVENT:
        return "Ctrl+C";
    case CTRL_BREAK_EVENT:
        return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
        return "the closing of the console";
    case CTRL_LOGOFF_EVENT:
        return "logoff";
    case CTRL_SHUTDOWN_EVENT:
        return "shutdown";
    default:
        return "a console event";
    }
}

const char *StopSignals::howToStop() {
    return "Ctrl+C or Ctrl+Break";
}

bool StopSignals::waitFor(std::chrono::milliseconds timeout, const HostSignal &wake) {
    if (raised()) {
        return true;
    }
    // The request's event and the capture thread's, in one wait. Neither is reset here: the
    // request's stays set (raised() says so from then on), the capture's is the host's to drain.
    const HANDLE events[2] = {gWake, static_cast<HANDLE>(wake.eventHandle())};
    const DWORD count = events[1] != nullptr ? 2 : 1;
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1);
    WaitForMultipleObjects(count, events, FALSE, static_cast<DWORD>(ms));
    return raised();
}

bool StopSignals::waitFor(std::chrono::milliseconds timeout) {
    if (raised()) {
        return true;
    }
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1);
    WaitForSingleObject(gWake, static_cast<DWORD>(ms));
    return raised();
}

} // namespace vexlor::cli
