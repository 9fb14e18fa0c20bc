// HostSignal's handshake between the capture thread and the host, the same on every system; the
// platform files make raise() and consume() from an eventfd, a pipe or an event object.

#include "capture/host_signal.h"

namespace vexlor {

void HostSignal::notify() {
    // One system call per host wake-up: only the notify() that finds the flag lowered raises.
    // The read-modify-write continues the release sequence the host's drain() acquires from, so
    // an append before a notify() that finds the flag raised is still seen by that drain().
    if (!pending_.exchange(true, std::memory_order_acq_rel)) {
        raise();
    }
}

void HostSignal::drain() {
    // The signal first, the flag second: a notify() between the two finds the flag raised and
    // raises nothing, and its append is seen through the exchange below. The other order could
    // swallow a raise made after the flag was lowered and leave the flag up with nothing to wake
    // the host.
    consume();
    pending_.exchange(false, std::memory_order_acq_rel);
}

} // namespace vexlor
