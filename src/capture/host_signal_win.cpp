// HostSignal on Windows: no descriptor a socket notifier could watch, so the host keeps
// polling the log; the flag alone still tells it whether growth is waiting.

#include "capture/host_signal.h"

namespace vexlor {

HostSignal::HostSignal() = default;
HostSignal::~HostSignal() = default;

void HostSignal::notify() {
    pending_.exchange(true, std::memory_order_acq_rel);
}

void HostSignal::drain() {
    pending_.exchange(false, std::memory_order_acq_rel);
}

void HostSignal::raise() {}

void HostSignal::consume() {}

} // namespace vexlor
