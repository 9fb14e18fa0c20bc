// What every backend shares: the waiting-free forwarding calls in terms of the timed ones, for
// ports (test fakes, simple backends) that have nothing better.

#include "serialport/serial_port.h"

namespace vexlor {

std::string PortError::describe() const {
    switch (kind) {
    case PortErrorKind::None:
        return "no error";
    case PortErrorKind::NotFound:
        return "not present";
    case PortErrorKind::PermissionDenied:
        return "permission denied";
    case PortErrorKind::Busy:
        return "busy (in use)";
    case PortErrorKind::NotSerialDevice:
        return "not a serial device";
    case PortErrorKind::DeviceGone:
        return "device gone";
    case PortErrorKind::InvalidSetting:
        return "setting not supported";
    case PortErrorKind::Other:
        break;
    }
    return systemErrorText(code);
}

bool SerialPort::readAvailable(std::uint8_t *buffer, int maxBytes, int &got) {
    got = 0;
    if (!hasInput()) {
        return true;
    }
    return read(buffer, maxBytes, got);
}

bool SerialPort::writeAvailable(const std::uint8_t *data, int count, int &written) {
    return write(data, count, written);
}

} // namespace vexlor
