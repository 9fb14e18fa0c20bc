#include "sessionfile/serial_log_sink.h"

#include "capture/serial.h"

namespace vexlor {

std::int32_t SerialLogSink::size() const {
    return serial_.LogSize.load(std::memory_order_acquire);
}

bool SerialLogSink::grow() {
    return serial_.GrowLog();
}

std::uint8_t *SerialLogSink::data() {
    return serial_.LogData;
}

void SerialLogSink::setLength(std::int32_t length) {
    // Release: a reader that sees the new length sees the loaded bytes below it.
    serial_.LogLen.store(length, std::memory_order_release);
}

} // namespace vexlor
