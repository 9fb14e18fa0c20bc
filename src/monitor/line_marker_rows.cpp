#include "monitor/line_marker_rows.h"

#include "capture/line_markers.h"

#include <algorithm>

namespace vexlor {

bool LineMarkers::follow(const StampView &view) {
    bool added = false;
    for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
        const auto r = static_cast<std::size_t>(role);
        const std::int32_t count = view.lineEventCount(role);
        if (count < seen_[r]) {
            // The table was emptied behind our back: start again from both tables.
            reset();
            return follow(view);
        }
        for (std::int32_t i = seen_[r]; i < count; ++i) {
            const LineEvent e = view.lineEvent(role, i);
            const Marker marker{e.entry, e.kind, e.role, e.micros};
            // After every marker of a lower or the same entry: equal entries keep their order.
            const auto at = std::upper_bound(
                markers_.begin(), markers_.end(), marker.entry,
                [](std::int32_t entry, const Marker &m) { return entry < m.entry; });
            markers_.insert(at, marker);
            added = true;
        }
        seen_[r] = count;
    }
    return added;
}

void LineMarkers::reset() {
    markers_.clear();
    seen_[0] = seen_[1] = 0;
}

std::size_t LineMarkers::countBefore(std::int64_t entry) const {
    return static_cast<std::size_t>(
        std::lower_bound(markers_.begin(), markers_.end(), entry,
                         [](const Marker &m, std::int64_t e) { return m.entry < e; }) -
        markers_.begin());
}

std::size_t LineMarkers::countUpTo(std::int64_t entry) const {
    return static_cast<std::size_t>(
        std::upper_bound(markers_.begin(), markers_.end(), entry,
                         [](std::int64_t e, const Marker &m) { return e < m.entry; }) -
        markers_.begin());
}

std::string LineMarkers::rowText(const Marker &marker) {
    LineEvent event;
    event.entry = marker.entry;
    event.kind = marker.kind;
    event.role = marker.role;
    event.micros = marker.micros;
    return lineMarkerText(event); // the export's and the dump's text too
}

bool LineMarkers::damagesByte(LineEventKind kind) {
    return kind == LineEventKind::Parity || kind == LineEventKind::Framing ||
           kind == LineEventKind::Break;
}

std::int64_t MarkedRows::rowOfData(std::int64_t d) const {
    // Markers at or before data row d: a prefix of the list, rowOf being monotonic.
    std::size_t lo = 0;
    std::size_t hi = shown_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (rowOf_(markers_[mid].entry) <= d) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return d + static_cast<std::int64_t>(lo);
}

MarkedRow MarkedRows::at(std::int64_t r) const {
    // The markers standing at or above r: markerRow is strictly increasing in k.
    std::size_t lo = 0;
    std::size_t hi = shown_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (markerRow(mid) <= r) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo > 0 && markerRow(lo - 1) == r) {
        return {true, 0, lo - 1};
    }
    return {false, r - static_cast<std::int64_t>(lo), 0};
}

} // namespace vexlor
