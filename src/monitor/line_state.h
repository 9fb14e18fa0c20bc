#pragma once
// What one port's line events say about its line now: the level of each of its six modem lines
// (unknown until an event has said it) and how many breaks and damaged bytes it has had.
//
// LineStateFollower folds the port's events in as the capture records them, from where it left
// off, so a tick that finds nothing new costs one look at a count. The owner resets it when the
// log is replaced (Clear, a load); a table found shorter than seen is folded again as well.

#include "capture/capture_stamps.h"
#include "serialport/line_event.h"

#include <array>
#include <cstdint>
#include <optional>

namespace vexlor {

// The six modem lines in the order the strip shows them.
inline constexpr std::array<LineSignal, 6> kStripLines = {LineSignal::Cts, LineSignal::Dsr,
                                                          LineSignal::Dcd, LineSignal::Ri,
                                                          LineSignal::Dtr, LineSignal::Rts};

struct LineState {
    // By LineSignal's number, for the six lines; none: no event has said.
    std::array<std::optional<bool>, 6> level{};
    std::uint64_t breaks = 0; // received
    std::uint64_t breaksSent = 0;
    std::uint64_t parity = 0;
    std::uint64_t framing = 0;
    std::uint64_t overrun = 0;

    void apply(LineEventKind kind);
    std::optional<bool> levelOf(LineSignal line) const {
        return level[static_cast<std::size_t>(line)];
    }
    std::uint64_t errors() const { return parity + framing + overrun; }
    bool operator==(const LineState &) const = default;
};

class LineStateFollower {
public:
    explicit LineStateFollower(PortRole role)
        : role_(role) {}
    // Takes the events recorded since the last call; true when the state changed.
    bool follow(const StampView &view);
    const LineState &state() const { return state_; }
    // The log was replaced (Clear, a load): the next follow() folds the table from its start.
    void reset() {
        seen_ = 0;
        state_ = {};
    }

private:
    PortRole role_;
    std::int32_t seen_ = 0;
    LineState state_;
};

} // namespace vexlor
