#pragma once
// Inside the Windows backend (and its tests) only: what the communications driver tells of the
// line, turned into line reports (line_event.h).
//
// The port watches its line with an overlapped WaitCommEvent (EV_CTS, EV_DSR, EV_RLSD, EV_RING,
// EV_BREAK, EV_ERR) and takes the line errors from ClearCommError, which clears them as it
// reports them. Each time it looks it hands the levels of the modem inputs
// (GetCommModemStatus), the events that fired and the errors gathered to commLineReports.
//
// - A modem input is reported when its level differs from the one last seen: one report per
//   change, CTS, DSR, DCD (RLSD) and RI in that order. Levels are known only where the driver
//   can read them; where it cannot (a pseudo-terminal under Wine), none is reported.
// - A break is reported once per look whether the driver said so by the event (EV_BREAK), the
//   error (CE_BREAK) or both. Then a parity error (CE_RXPARITY), a framing error (CE_FRAME) and
//   lost input (CE_OVERRUN from the device, CE_RXOVER from the driver's own queue), once each.
// - The driver does not say which byte was damaged, so every report is unplaced (offset -1): it
//   counts as happening when the port looked, after the bytes read so far.

#include "serialport/line_event.h"

#include <cstdint>
#include <vector>

namespace vexlor {

// The levels of the modem inputs last seen, as GetCommModemStatus gives them (MS_*_ON bits).
struct CommModemLevels {
    bool known = false;
    std::uint32_t status = 0;
};

// Appends the reports for one look at the line and keeps the levels seen for the next. modemNow
// is null when the levels could not be read this time; events are the EV_* bits that fired,
// errors the CE_* bits ClearCommError gave since the last look.
void commLineReports(CommModemLevels &levels, const std::uint32_t *modemNow, std::uint32_t events,
                     std::uint32_t errors, std::vector<LineReport> &out);

} // namespace vexlor
