// Line reports from what the Windows communications driver tells (comm_line_reports_win.h).

#include "serialport/comm_line_reports_win.h"

#include <windows.h>

namespace vexlor {

void commLineReports(CommModemLevels &levels, const std::uint32_t *modemNow, std::uint32_t events,
                     std::uint32_t errors, std::vector<LineReport> &out) {
    if (modemNow != nullptr) {
        // The first successful reading only sets the baseline: with no earlier levels to compare,
        // an input that is already on is not reported as a change.
        if (levels.known) {
            const struct {
                DWORD bit;
                LineSignal line;
            } inputs[] = {{MS_CTS_ON, LineSignal::Cts},
                          {MS_DSR_ON, LineSignal::Dsr},
                          {MS_RLSD_ON, LineSignal::Dcd},
                          {MS_RING_ON, LineSignal::Ri}};
            for (const auto &input : inputs) {
                const bool was = (levels.status & input.bit) != 0;
                const bool is = (*modemNow & input.bit) != 0;
                if (was != is) {
                    // If CTS was set and is now clear, was is true and is is false, so
                    // lineLevelKind(Cts, false) gives CtsOff.
                    out.push_back(LineReport{lineLevelKind(input.line, is), -1});
                }
            }
        }
        // Stored only when the levels could be read: a failed look keeps the old baseline, and a
        // difference that lasts is reported at the next good one.
        levels.known = true;
        levels.status = *modemNow;
    }
    // One test covers both sources, so a break flagged by event and error together gives one
    // report.
    if ((events & EV_BREAK) != 0 || (errors & CE_BREAK) != 0) {
        out.push_back(LineReport{LineEventKind::Break, -1});
    }
    if ((errors & CE_RXPARITY) != 0) {
        out.push_back(LineReport{LineEventKind::Parity, -1});
    }
    if ((errors & CE_FRAME) != 0) {
        out.push_back(LineReport{LineEventKind::Framing, -1});
    }
    if ((errors & (CE_OVERRUN | CE_RXOVER)) != 0) {
        out.push_back(LineReport{LineEventKind::Overrun, -1});
    }
}

} // namespace vexlor
