#pragma once
// The simulated host behind the demo's COM2: every few hundred milliseconds it sends a request
// for "the device" (text commands, binary poll frames and, as a Modbus RTU master, reads and
// writes of the device's registers) and reads whatever comes back, until
// stopFd becomes readable.

#include <cstdint>
#include <random>
#include <vector>

namespace vexlor::demo {

class DemoPty;

// The next request of the host's round, chosen with random.
std::vector<std::uint8_t> nextHostRequest(std::mt19937 &random);

void runSimulatedHost(DemoPty &pty, int stopFd, std::uint32_t seed);

} // namespace vexlor::demo
