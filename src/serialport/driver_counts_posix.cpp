/*
 * Reads the driver's line counters with a single ioctl on Linux, and yields nothing elsewhere or
 * when that call fails.
 */
#include "serialport/driver_counts.h"

#include <sys/ioctl.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif

namespace vexlor {

std::optional<DriverCounts> readDriverCounts(int fd) {
#if defined(__linux__) && defined(TIOCGICOUNT)
    serial_icounter_struct icount{};
    if (::ioctl(fd, TIOCGICOUNT, &icount) != 0) {
        return std::nullopt;
    }
    DriverCounts counts;
    // Filled by position: the order must stay that of ModemCounts' fields, cts, dsr, dcd, ri.
    counts.modem = {icount.cts, icount.dsr, icount.dcd, icount.rng};
    counts.parity = icount.parity;
    counts.framing = icount.frame;
    counts.breaks = icount.brk;
    counts.overruns = icount.overrun + icount.buf_overrun;
    return counts;
#else
    (void)fd;
    return std::nullopt;
#endif
}

} // namespace vexlor
