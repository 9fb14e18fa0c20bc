// What every backend shares: the choice between a local device and a remote port, the error's
// words, and the waiting-free forwarding calls in terms of the timed ones, for ports (test
// fakes, simple backends) that have nothing better.

#include "serialport/local_serial_port.h"
#include "serialport/serial_port.h"
#include "serialport/tcp_serial_port.h"
#include "serialport/virtual_port.h"

namespace vexlor {

OpenedPort openSerialPort(const std::string &device) {
    // A remote name never reaches the device calls: on POSIX "rfc2217://h:1" would be a
    // (missing) relative path, and it is better told as what it is. A virtual port is made, not
    // opened.
    if (isVirtualPortName(device)) {
        return openVirtualPort(device);
    }
    return isRemotePortName(device) ? openTcpSerialPort(device) : openLocalSerialPort(device);
}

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
