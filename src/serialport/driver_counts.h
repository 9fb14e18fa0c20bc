#pragma once
// The counters a serial driver keeps of what happened on its line (TIOCGICOUNT on Linux: UARTs
// and USB adapters keep them, a pseudo-terminal does not). They say what the input's damage
// marks cannot: whether a damaged byte had a parity or a framing error, whether a marked 0x00
// was a break, and how many bytes were lost to overruns, which leave no mark at all. And they
// count modem input changes that came and went between two looks at the levels.
// POSIX only.

#include <optional>

namespace vexlor {

struct ModemCounts {
    int cts = 0;
    int dsr = 0;
    int dcd = 0;
    int ri = 0;
    bool operator==(const ModemCounts &) const = default;
};

struct DriverCounts {
    ModemCounts modem;
    int parity = 0;
    int framing = 0;
    int breaks = 0;
    int overruns = 0; // the UART's and the driver's buffer's together
    bool operator==(const DriverCounts &) const = default;
};

// The counters of the device open on fd; nothing when its driver keeps none.
std::optional<DriverCounts> readDriverCounts(int fd);

} // namespace vexlor
