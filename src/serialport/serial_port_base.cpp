/*
 * Keeps the time-outs and last failure for a backend's port; purge screens its flags before
 * clearQueues, and both other failure helpers end in fail(PortError), which alone writes
 * lastError_.
 */
#include "serialport/serial_port_base.h"

#include <utility>

namespace vexlor {

bool SerialPortBase::getTimeouts(Timeouts &timeouts) {
    timeouts = timeouts_;
    return true;
}

bool SerialPortBase::setTimeouts(const Timeouts &timeouts) {
    timeouts_ = timeouts;
    return true;
}

bool SerialPortBase::purge(unsigned flags) {
    constexpr unsigned kAll = kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear;
    // One unknown bit refuses the whole call: 0x0018 clears nothing, although 0x0008 alone is
    // valid.
    if ((flags & ~kAll) != 0) {
        return fail(invalidSettingCode());
    }
    return flags == 0 || clearQueues(flags);
}

bool SerialPortBase::fail(PortError error) {
    lastError_ = std::move(error);
    return false;
}

bool SerialPortBase::fail(int code, std::string detail) {
    PortError error = portErrorOf(code);
    error.detail = std::move(detail);
    return fail(std::move(error));
}

bool SerialPortBase::failAfter(int got, PortError error) {
    fail(std::move(error));
    // With got 5 the read succeeds even though lastError_ is already set.
    return got > 0;
}

} // namespace vexlor
