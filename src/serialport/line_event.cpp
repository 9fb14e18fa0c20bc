/*
 * Converts between event kinds, their signals and their words by arithmetic and table look-ups on
 * the enum values. The order of both enums and both tables must therefore stay in step.
 */
#include "serialport/line_event.h"

#include <array>

namespace vexlor {
namespace {

constexpr std::array<std::string_view, kLineSignals> kWords = {
    "cts", "dsr", "dcd", "ri", "dtr", "rts", "break", "parity", "framing", "overrun"};

constexpr std::array<std::string_view, kLastLineEventKind> kTexts = {
    "CTS on", "CTS off",      "DSR on",        "DSR off", "DCD on",    "DCD off",
    "RI on",  "RI off",       "DTR on",        "DTR off", "RTS on",    "RTS off",
    "break",  "parity error", "framing error", "overrun", "break sent"};

} // namespace

LineSignal lineSignalOf(LineEventKind kind) {
    const int value = static_cast<int>(kind);
    // Taken out first because the formula for conditions would give 17 - 13 + 6 = 10, one past
    // Overrun.
    if (kind == LineEventKind::BreakSent) {
        return LineSignal::Break;
    }
    // The twelve level kinds come in on/off pairs, one pair per line; the conditions follow.
    if (value <= static_cast<int>(LineEventKind::RtsOff)) {
        // DsrOn (3) and DsrOff (4) both give 1, Dsr, as the integer division drops the remainder.
        return static_cast<LineSignal>((value - 1) / 2);
    }
    // Framing: 15 - 13 + 6 = 8, its place in LineSignal.
    return static_cast<LineSignal>(value - static_cast<int>(LineEventKind::Break) +
                                   static_cast<int>(LineSignal::Break));
}

std::string_view lineSignalWord(LineSignal signal) {
    return kWords[static_cast<std::size_t>(signal)];
}

std::optional<LineSignal> lineSignalFromWord(std::string_view word) {
    for (std::size_t i = 0; i < kWords.size(); ++i) {
        if (kWords[i] == word) {
            return static_cast<LineSignal>(i);
        }
    }
    return std::nullopt;
}

std::string_view lineEventText(LineEventKind kind) {
    const auto value = static_cast<std::uint8_t>(kind);
    // Kinds count from 1 and the table from 0; a value outside the range gets a general text
    // instead of indexing past the table.
    return isLineEventKind(value) ? kTexts[value - 1u] : std::string_view{"line event"};
}

LineEventKind lineLevelKind(LineSignal line, bool on) {
    // Reverses the pairing in lineSignalOf: Dcd (2) gives 5, DcdOn, or 6, DcdOff.
    return static_cast<LineEventKind>(static_cast<int>(line) * 2 + (on ? 1 : 2));
}

} // namespace vexlor
