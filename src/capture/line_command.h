#pragma once
// A line control the host asks of one port of an active session: DTR or RTS to a level, or a
// break of a given length. The capture thread owns the ports, so the host posts these to it
// (TSerial::postLineCommand) and the loop carries them out between its reads, like sends.
//
// What becomes of a command
// - Done: it is a line event of that port at the log's end (DtrOn, RtsOff, BreakSent...), on the
//   capture's clock, so the line-state strip and the log show it like the inputs' changes.
// - Refused: the handshake drives that line (lineflag::handshakeOwns), the port cannot do it (a
//   pty, a raw TCP port) or the device failed. Nothing is recorded; the host learns why through
//   TSerial::takePortEvents() (PortStateEvent::LineControlRefused, with the command's kind).
// - A break holds the line at space for breakMs (at least 1, at most kMaxBreakMs) and is ended by
//   the loop when that time is up; the loop never waits for it, and a session that closes ends
//   it first. A second break on a port before the first has ended starts the time again.

#include "capture/port_state_event.h"
#include "serialport/line_event.h"

namespace vexlor {

inline constexpr int kDefaultBreakMs = 250;
inline constexpr int kMaxBreakMs = 10000;

struct LineCommand {
    PortRole role = PortRole::Monitored;
    // Dtr or Rts with on; Break for a break of breakMs (on is then ignored).
    LineSignal line = LineSignal::Dtr;
    bool on = false;
    int breakMs = kDefaultBreakMs;
    bool operator==(const LineCommand &) const = default;
};

// The line event a command records when done: DtrOn, DtrOff, RtsOn, RtsOff or BreakSent.
inline LineEventKind lineCommandKind(const LineCommand &command) {
    return command.line == LineSignal::Break ? LineEventKind::BreakSent
                                             : lineLevelKind(command.line, command.on);
}

} // namespace vexlor
