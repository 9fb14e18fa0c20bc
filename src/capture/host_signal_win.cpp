// HostSignal on Windows: a manual-reset event object stands where POSIX has its descriptor. The
// host waits on it together with whatever else ends its sleep (the CLI's stop requests).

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

void HostSignal::notify() {
    // As on POSIX: one system call per host wake-up, and the exchange continues the release
    // sequence the host's drain() acquires from.
    if (!pending_.exchange(true, std::memory_order_acq_rel)) {
        raise();
    }
}

void HostSignal::drain() {
    // The event first, the flag second, for the reason the POSIX side gives: a notify() between
    // the two finds the flag raised and sets nothing, and its append is seen through the
    // exchange; the other order could reset an event set after the flag was lowered.
    consume();
    pending_.exchange(false, std::memory_order_acq_rel);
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
