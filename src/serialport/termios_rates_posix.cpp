/*
 * Converts between line rates and termios speeds by searching one shared table, and turns purge
 * flags into a tcflush() queue.
 */
#include "serialport/termios_rates.h"

#include "serialport/serial_port.h"

namespace vexlor {
namespace {

struct RateEntry {
    std::uint32_t rate;
    speed_t speed;
};

// An entry added here works in both directions. The guarded speeds are macros that some systems
// lack; there speedForRate() returns nothing for them.
constexpr RateEntry kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
#if defined(B460800)
    {460800, B460800},
#endif
#if defined(B921600)
    {921600, B921600},
#endif
};

} // namespace

std::optional<speed_t> speedForRate(std::uint32_t rate) {
    for (const RateEntry &e : kRates) {
        // Only an exact match counts: 9601 gives nothing, not B9600.
        if (e.rate == rate) {
            return e.speed;
        }
    }
    return std::nullopt;
}

std::uint32_t rateForSpeed(speed_t speed) {
    for (const RateEntry &e : kRates) {
        if (e.speed == speed) {
            return e.rate;
        }
    }
    return 0;
}

std::optional<int> tcflushQueueFor(unsigned flags) {
    const bool tx = (flags & kPurgeTxClear) != 0;
    const bool rx = (flags & kPurgeRxClear) != 0;
    if (!tx && !rx) {
        return std::nullopt;
    }
    // Both bits need TCIOFLUSH, since tcflush() takes one selector and not a mask.
    return tx && rx ? TCIOFLUSH : tx ? TCOFLUSH : TCIFLUSH;
}

} // namespace vexlor
