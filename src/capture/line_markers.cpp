/*
 * Builds the text of an event's marker row, and hands out both ports' events one at a time by a
 * two-way merge in which taken_ holds how far each table has been consumed.
 */
#include "capture/line_markers.h"

namespace vexlor {

std::string lineMarkerText(const LineEvent &event) {
    std::string text = "\u2014 ";
    if (event.role == PortRole::Thru) {
        text += "thru: ";
    }
    text += lineEventText(event.kind);
    text += " \u2014";
    return text;
}

bool LineEventWalk::next(const StampView &stamps, std::int32_t before, LineEvent &event) {
    constexpr PortRole kRoles[2] = {PortRole::Monitored, PortRole::Thru};
    int best = -1;
    LineEvent candidate;
    for (int i = 0; i < 2; ++i) {
        if (taken_[i] >= stamps.lineEventCount(kRoles[i])) {
            continue;
        }
        const LineEvent e = stamps.lineEvent(kRoles[i], taken_[i]);
        // The event is left untaken, so a later call with a larger before can still return it.
        if (before >= 0 && e.entry >= before) {
            continue;
        }
        // Strict comparisons keep the monitored event on a full tie.
        if (best < 0 || e.entry < candidate.entry ||
            (e.entry == candidate.entry && e.micros < candidate.micros)) {
            best = i;
            candidate = e;
        }
    }
    if (best < 0) {
        return false;
    }
    ++taken_[best];
    event = candidate;
    return true;
}

} // namespace vexlor
