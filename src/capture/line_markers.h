#pragma once
// Line events as rows among the bytes: the one text of an event's marker row, shared by the
// export, the command line's dump and the monitor window's log, and the walk over both ports'
// events in the order they belong among the entries.

#include "capture/capture_stamps.h"

#include <cstdint>
#include <string>

namespace vexlor {

// "— CTS off —", "— break —"; an event of the thru port says so: "— thru: DSR on —".
std::string lineMarkerText(const LineEvent &event);

// Both ports' line events in log order (by entry, then time; the monitored port's first when
// both are alike), taken one at a time from a view that may grow between calls.
class LineEventWalk {
public:
    // The next event that belongs before entry `before` (every one when before is -1), if any.
    bool next(const StampView &stamps, std::int32_t before, LineEvent &event);

private:
    std::int32_t taken_[2] = {0, 0};
};

} // namespace vexlor
