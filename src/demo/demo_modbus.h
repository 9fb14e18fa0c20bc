#pragma once
// The simulated device as a Modbus RTU slave, and the simulated host's polls of it, so that a
// capture of the demo has frames a Modbus decoder pairs and judges.
//
// The device is slave kModbusSlave. Its registers (holding and input alike, read with function 3
// or 4): 0 temperature in 0.01 C (signed), 1 humidity in 0.1 %, 2 pressure in 0.1 hPa,
// 3 samples taken (low 16 bits), 4 uptime in seconds (low 16 bits); register 10 is a set point
// that function 6 writes. A read outside 0..4 or a write elsewhere gets exception 2 (illegal
// data address). One reply in kDamagedEvery goes out with a damaged CRC, as line noise would
// leave it; a request with a bad CRC gets no reply, as on a real bus.

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "demo/sensor_model.h"

namespace vexlor::demo {

inline constexpr std::uint8_t kModbusSlave = 1;
inline constexpr std::size_t kModbusRequestLength = 8; // functions 3, 4 and 6
inline constexpr int kDamagedEvery = 25;

// Address, function, two 16-bit numbers (big-endian) and the CRC: a read of quantity
// registers from start (function 3 or 4) or a write of value to register start (6).
std::vector<std::uint8_t> modbusRequest(std::uint8_t slave, std::uint8_t function,
                                        std::uint16_t start, std::uint16_t quantityOrValue);

// Whether these first bytes can begin a request to the device (its address, then function 3,
// 4 or 6): the responder then collects kModbusRequestLength bytes, line ends included.
bool startsModbusRequest(const std::vector<std::uint8_t> &bytes);

// The device's reply to a complete request, or nullopt when it stays silent (bad CRC, not its
// address).
std::optional<std::vector<std::uint8_t>> answerModbus(const std::vector<std::uint8_t> &request,
                                                      SensorModel &sensors);

// The host's next Modbus poll, chosen with random: mostly reads of the five registers, now
// and then a read out of range or a write of the set point.
std::vector<std::uint8_t> nextModbusPoll(std::mt19937 &random);

} // namespace vexlor::demo
