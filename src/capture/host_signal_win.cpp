// HostSignal on Windows: a manual-reset event object stands where POSIX has its descriptor. The
// host waits on it together with whatever else ends its sleep (the CLI's stop requests). Only
// raise() and consume() are here: notify() and drain(), which call them, are in host_signal.cpp.

#include "capture/host_signal.h"

#include <windows.h>

namespace vexlor {

HostSignal::HostSignal()
    : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

HostSignal::~HostSignal() {
    if (event_ != nullptr) {
        ::CloseHandle(event_);
    }
}

void HostSignal::raise() {
    if (event_ != nullptr) {
        ::SetEvent(event_);
    }
}

void HostSignal::consume() {
    if (event_ != nullptr) {
        ::ResetEvent(event_);
    }
}

} // namespace vexlor
