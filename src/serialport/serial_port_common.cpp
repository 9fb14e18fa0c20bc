// What every backend shares: the waiting-free forwarding calls in terms of the timed ones, for
// ports (test fakes, simple backends) that have nothing better.

#include "serialport/serial_port.h"

namespace vexlor {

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
