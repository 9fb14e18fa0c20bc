/*
 * Steps to the next or previous line event that passes a query and reports its rank among all
 * matches. Each call merges both ports' tables afresh into one ordered list of places, then takes
 * the nearest one strictly beyond the starting place, going round to the other end when there is
 * none.
 */
#include "capture/line_event_search.h"

#include <tuple>
#include <vector>

namespace vexlor {

namespace {

bool matches(const LineEventQuery &query, const LineEvent &event) {
    const bool port = event.role == PortRole::Monitored ? query.monitored : query.thru;
    return port && (!query.signal || lineSignalOf(event.kind) == *query.signal);
}

// This order has to agree with the merge in findLineEvent, so Monitored must have the lower enum
// value.
auto keyOf(const LineEventPlace &place) {
    return std::make_tuple(place.entry, static_cast<int>(place.role), place.index);
}

} // namespace

LineEventHit findLineEvent(const StampView &view, const LineEventQuery &query,
                           const LineEventPlace &from, LineEventStep step) {
    // Every match's place, in the one order: both tables are in order, so a merge.
    std::vector<LineEventPlace> places;
    std::int32_t i[2] = {0, 0};
    const std::int32_t n[2] = {view.lineEventCount(PortRole::Monitored),
                               view.lineEventCount(PortRole::Thru)};
    while (i[0] < n[0] || i[1] < n[1]) {
        // At equal entries the <= takes the monitored event first; a table that has run out is not
        // read.
        const bool takeMonitored =
            i[1] >= n[1] || (i[0] < n[0] && view.lineEvent(PortRole::Monitored, i[0]).entry <=
                                                view.lineEvent(PortRole::Thru, i[1]).entry);
        const PortRole role = takeMonitored ? PortRole::Monitored : PortRole::Thru;
        const std::size_t r = takeMonitored ? 0 : 1;
        const LineEvent event = view.lineEvent(role, i[r]);
        if (matches(query, event)) {
            places.push_back({event.entry, role, i[r]});
        }
        ++i[r];
    }
    LineEventHit hit;
    hit.total = static_cast<std::int64_t>(places.size());
    if (places.empty()) {
        return hit;
    }
    std::size_t at = 0;
    if (from.entry < 0) {
        at = step == LineEventStep::Next ? 0 : places.size() - 1;
    } else if (step == LineEventStep::Next) {
        at = places.size();
        for (std::size_t k = 0; k < places.size(); ++k) {
            // Strictly greater, so from need not be a match itself: with single matches at entries
            // 5, 9 and 12, Next from 9 gives 12 (ordinal 3), and from 12 wraps to 5.
            if (keyOf(places[k]) > keyOf(from)) {
                at = k;
                break;
            }
        }
        if (at == places.size()) {
            at = 0;
            hit.wrapped = true;
        }
    } else {
        bool seen = false;
        // Testing before decrementing lets the unsigned k reach 0 without underflowing.
        for (std::size_t k = places.size(); k-- > 0;) {
            if (keyOf(places[k]) < keyOf(from)) {
                at = k;
                seen = true;
                break;
            }
        }
        if (!seen) {
            at = places.size() - 1;
            hit.wrapped = true;
        }
    }
    hit.found = true;
    hit.place = places[at];
    hit.event = view.lineEvent(hit.place.role, hit.place.index);
    hit.ordinal = static_cast<std::int64_t>(at) + 1;
    return hit;
}

} // namespace vexlor
