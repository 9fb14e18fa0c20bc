#pragma once
// What happens on a serial line besides its bytes: the modem inputs changing, our own outputs
// being set, a received break, and bytes that arrived damaged.
//
// A port reports what it saw as LineReports (SerialPort::takeLineReports); the capture stamps
// them like the data and keeps them per port beside the log. The bytes themselves are never
// changed: a damaged byte stays in the log as it came, and the report names which one it was.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vexlor {

// The numbers are stored in session files: a kind keeps its number forever.
enum class LineEventKind : std::uint8_t {
    CtsOn = 1,
    CtsOff = 2,
    DsrOn = 3,
    DsrOff = 4,
    DcdOn = 5,
    DcdOff = 6,
    RiOn = 7,
    RiOff = 8,
    DtrOn = 9, // set by us
    DtrOff = 10,
    RtsOn = 11, // set by us
    RtsOff = 12,
    Break = 13,
    Parity = 14,    // a byte received with a parity error
    Framing = 15,   // a byte received with a framing error
    Overrun = 16,   // bytes lost before they could be read
    BreakSent = 17, // a break we sent (the send line's line controls)
};

inline constexpr std::uint8_t kFirstLineEventKind = 1;
inline constexpr std::uint8_t kLastLineEventKind = 17;

inline bool isLineEventKind(std::uint8_t value) {
    return value >= kFirstLineEventKind && value <= kLastLineEventKind;
}

// The line or condition a kind is about, one word each: the words `search --event` takes.
enum class LineSignal : std::uint8_t {
    Cts,
    Dsr,
    Dcd,
    Ri,
    Dtr,
    Rts,
    Break,
    Parity,
    Framing,
    Overrun
};
inline constexpr int kLineSignals = 10;

LineSignal lineSignalOf(LineEventKind kind);
// "cts", "dsr", "dcd", "ri", "dtr", "rts", "break", "parity", "framing", "overrun". A break we
// sent is a break too.
std::string_view lineSignalWord(LineSignal signal);
std::optional<LineSignal> lineSignalFromWord(std::string_view word);
// What a user is shown for one event: "CTS on", "DTR off", "break", "break sent", "parity error".
std::string_view lineEventText(LineEventKind kind);

// The change of a modem line to a level: CtsOn for (Cts, true). Only for the six modem lines.
LineEventKind lineLevelKind(LineSignal line, bool on);

// One thing a port saw. offset places it in the bytes the port's latest read returned: a damaged
// byte (Parity, Framing, and the byte a Break was read as) by its index; any other report by the
// index of the byte it came before (the read's count: after all of them). -1 when the port cannot
// place it: it then counts as happening now.
struct LineReport {
    LineEventKind kind = LineEventKind::Break;
    int offset = -1;
    bool operator==(const LineReport &) const = default;
};

} // namespace vexlor
