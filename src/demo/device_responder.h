#pragma once
// How the simulated device answers what it receives.
//
// Text commands end with CR or LF (case ignored): "PING", "ID?", "HELP", "STATUS?",
// "READ TEMP", "READ HUM", "READ PRS"; anything else gets an "ERR" line. A frame
// (0xAA 0x55 ...) starting a message is decoded: a poll request gets a poll reply with a sample,
// any other or broken frame a NAK. A Modbus RTU request to the device's slave address is
// collected to its 8 bytes (line ends included) and answered as demo_modbus.h says. Bytes that
// are none of these (say, hex typed into a send line
// without a line end) are echoed as an "RX" line once the sender has been quiet for a moment
// (flushIdle) or kMaxMessage bytes have collected.

#include <cstdint>
#include <string>
#include <vector>

#include "demo/sensor_model.h"

namespace vexlor::demo {

inline constexpr std::size_t kMaxMessage = 80; // bytes collected before a message is answered

class DeviceResponder {
public:
    explicit DeviceResponder(SensorModel &sensors)
        : sensors_(sensors) {}

    // Takes received bytes; returns the replies that are due now (possibly none).
    std::vector<std::uint8_t> receive(const std::uint8_t *data, std::size_t count);

    // The sender went quiet: answers a message that never got its end.
    std::vector<std::uint8_t> flushIdle();

    bool hasPending() const { return !pending_.empty(); }

private:
    void take(std::uint8_t byte, std::vector<std::uint8_t> &out);
    void answerMessage(std::vector<std::uint8_t> &out);
    void answerFrame(std::vector<std::uint8_t> &out);
    bool takeModbus(std::uint8_t byte, std::vector<std::uint8_t> &out);
    std::string answerCommand(const std::string &command);

    SensorModel &sensors_;
    std::vector<std::uint8_t> pending_; // the message being collected
    bool inFrame_ = false;
};

} // namespace vexlor::demo
