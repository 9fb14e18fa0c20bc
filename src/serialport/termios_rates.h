#pragma once
// The line rates termios can name, both ways: a rate in bits per second to its speed_t and back;
// and the queue tcflush() empties for a purge. Shared by the POSIX backends that set or read a
// tty's termios (a device, a virtual port).
// Only POSIX backend code includes this header.

#include <cstdint>
#include <optional>
#include <termios.h>

namespace vexlor {

// The speed_t for rate, or nothing when termios has no speed for it.
std::optional<speed_t> speedForRate(std::uint32_t rate);
// The rate a speed_t stands for, or 0 for one outside the table (B0, a custom speed).
std::uint32_t rateForSpeed(speed_t speed);
// The tcflush() queue for the kPurgeTxClear/kPurgeRxClear bits of flags (TCOFLUSH, TCIFLUSH or
// TCIOFLUSH), or nothing when flags clears neither.
std::optional<int> tcflushQueueFor(unsigned flags);

} // namespace vexlor
