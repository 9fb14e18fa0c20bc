#pragma once
// The simulated device behind the demo's COM1: sends its stream (device_stream.h) and answers
// what it receives (device_responder.h) until stopFd becomes readable.

#include <cstdint>

namespace vexlor::demo {

class DemoPty;

// Unread backlog (bytes) above which nobody is taken to be listening.
inline constexpr int kStaleBacklog = 512;

void runSimulatedDevice(DemoPty &pty, int stopFd, std::uint32_t seed);

} // namespace vexlor::demo
