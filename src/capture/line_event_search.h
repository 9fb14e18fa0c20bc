#pragma once
// Finding line events: the next or previous event of a kind (a line, a break, a damaged byte)
// from a place in the capture, over both ports' tables, the way the find bar steps through
// matches of bytes.
//
// The events of both ports are taken in one order: by entry, the monitored port's before the
// thru port's at the same entry, each port's in its own order. A place is an event's position
// in that order (LineEventPlace); none (-1 entry) starts from the beginning for Next and from
// the end for Previous. A step that runs off an end goes round once (wrapped). Counting the
// matches and finding one are a look at every event: milliseconds for the largest tables.

#include "capture/capture_stamps.h"

#include <cstdint>
#include <optional>

namespace vexlor {

struct LineEventPlace {
    std::int32_t entry = -1; // -1: none
    PortRole role = PortRole::Monitored;
    std::int32_t index = 0; // in that port's table
    bool operator==(const LineEventPlace &) const = default;
};

struct LineEventQuery {
    std::optional<LineSignal> signal; // none: any event
    bool monitored = true;            // the ports looked at
    bool thru = true;
};

struct LineEventHit {
    bool found = false;
    bool wrapped = false;
    LineEventPlace place;
    LineEvent event;
    std::int64_t ordinal = 0; // the match's place among all matches, from 1
    std::int64_t total = 0;
};

enum class LineEventStep { Next, Previous };

LineEventHit findLineEvent(const StampView &view, const LineEventQuery &query,
                           const LineEventPlace &from, LineEventStep step);

} // namespace vexlor
