/*
 * Plays both sides of a Modbus RTU exchange. The host side picks a poll with nextModbusPoll and
 * builds it with modbusRequest; the device side recognises its start with startsModbusRequest and
 * turns the full request into a reply with answerModbus. Both sides close their frames with
 * appendCrc, and register contents are taken from the sensor model at the moment of the reply.
 */
#include "demo/demo_modbus.h"

#include <cmath>

#include "convert/checksum.h"

namespace vexlor::demo {

namespace {

constexpr std::uint8_t kReadHolding = 3;
constexpr std::uint8_t kReadInput = 4;
constexpr std::uint8_t kWriteSingle = 6;
constexpr unsigned kRegisterCount = 5;
constexpr std::uint16_t kSetPointRegister = 10;
constexpr std::uint8_t kIllegalDataAddress = 2;

// The CRC goes out low byte first, unlike the big-endian 16-bit fields before it. This order is
// also what makes the CRC over a whole intact frame come out as 0, which answerModbus relies on.
void appendCrc(std::vector<std::uint8_t> &frame) {
    const std::uint32_t crc = computeChecksum(ChecksumKind::Crc16Modbus, frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFFU));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

unsigned registerValue(const SensorModel &sensors, unsigned index) {
    switch (index) {
    case 0:
        // Going through int16_t gives negative temperatures their two's complement form: -1.50
        // becomes -150 and is sent as 0xFF6A.
        return static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(sensors.temperature() * 100.0)));
    case 1:
        return static_cast<unsigned>(std::lround(sensors.humidity() * 10.0));
    case 2:
        return static_cast<unsigned>(std::lround(sensors.pressure() * 10.0));
    case 3:
        return sensors.samplesTaken() & 0xFFFFU;
    // Reached for index 4, since answerModbus checks the range before it asks for a value.
    default:
        return sensors.uptimeSeconds() & 0xFFFFU;
    }
}

} // namespace

std::vector<std::uint8_t> modbusRequest(std::uint8_t slave, std::uint8_t function,
                                        std::uint16_t start, std::uint16_t quantityOrValue) {
    std::vector<std::uint8_t> frame{slave,
                                    function,
                                    static_cast<std::uint8_t>(start >> 8),
                                    static_cast<std::uint8_t>(start & 0xFFU),
                                    static_cast<std::uint8_t>(quantityOrValue >> 8),
                                    static_cast<std::uint8_t>(quantityOrValue & 0xFFU)};
    appendCrc(frame);
    return frame;
}

bool startsModbusRequest(const std::vector<std::uint8_t> &bytes) {
    if (bytes.empty() || bytes[0] != kModbusSlave) {
        return false;
    }
    // A lone address byte counts as a possible start because the function has not arrived yet; the
    // next call, with two bytes, settles it.
    return bytes.size() == 1 || bytes[1] == kReadHolding || bytes[1] == kReadInput ||
           bytes[1] == kWriteSingle;
}

std::optional<std::vector<std::uint8_t>> answerModbus(const std::vector<std::uint8_t> &request,
                                                      SensorModel &sensors) {
    if (request.size() != kModbusRequestLength || request[0] != kModbusSlave ||
        computeChecksum(ChecksumKind::Crc16Modbus, request) != 0) {
        return std::nullopt;
    }
    const std::uint8_t function = request[1];
    const unsigned start = (static_cast<unsigned>(request[2]) << 8) | request[3];
    const unsigned operand = (static_cast<unsigned>(request[4]) << 8) | request[5];
    std::vector<std::uint8_t> reply{kModbusSlave, function};
    if (function == kWriteSingle && start == kSetPointRegister) {
        // A write is confirmed by repeating its first six bytes; the value itself is not stored.
        reply.assign(request.begin(), request.begin() + 6); // the echo
    } else if ((function == kReadHolding || function == kReadInput) && operand >= 1 &&
               start + operand <= kRegisterCount) {
        // The byte count, two per register: 4 for a quantity of 2.
        reply.push_back(static_cast<std::uint8_t>(2 * operand));
        for (unsigned i = start; i < start + operand; ++i) {
            const unsigned value = registerValue(sensors, i);
            reply.push_back(static_cast<std::uint8_t>(value >> 8));
            reply.push_back(static_cast<std::uint8_t>(value & 0xFFU));
        }
    } else {
        // An exception reply is the function with its top bit set, so a refused read with function
        // 3 returns 0x83. Unknown functions end here too, with the same code.
        reply = {kModbusSlave, static_cast<std::uint8_t>(function | 0x80U), kIllegalDataAddress};
    }
    appendCrc(reply);
    if (std::uniform_int_distribution<int>(1, kDamagedEvery)(sensors.random()) == 1) {
        // Done after appendCrc, so the data stays right and only the CRC's high byte is wrong. XOR
        // with a nonzero value is certain to change it.
        reply[reply.size() - 1] ^= 0x21;
    }
    return reply;
}

std::vector<std::uint8_t> nextModbusPoll(std::mt19937 &random) {
    const int pick = std::uniform_int_distribution<int>(0, 9)(random);
    // Of ten equally likely picks, six read all registers, two read registers 3 and 4, one writes
    // the set point and one reads out of range.
    if (pick < 6) {
        return modbusRequest(kModbusSlave, kReadHolding, 0, kRegisterCount);
    }
    if (pick < 8) {
        return modbusRequest(kModbusSlave, kReadInput, 3, 2);
    }
    if (pick < 9) {
        const auto setPoint =
            static_cast<std::uint16_t>(std::uniform_int_distribution<int>(180, 260)(random));
        return modbusRequest(kModbusSlave, kWriteSingle, kSetPointRegister, setPoint);
    }
    // 8 + 2 exceeds kRegisterCount, so the device answers with an exception.
    return modbusRequest(kModbusSlave, kReadHolding, 8, 2); // no such registers
}

} // namespace vexlor::demo
