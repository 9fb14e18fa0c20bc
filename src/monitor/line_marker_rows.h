#pragma once
// LineMarkers: the line events of both ports of a capture in the order of the entries they name,
// for the log view: marker rows ("— CTS off —") between its rows and marks on the entries.
//
// Principles of operation
// - follow() takes the events recorded since its last call from each port's table and puts them
//   in place by entry (the two ports' tables are each in order, but one pass of the capture may
//   note a monitored event at the log's end before a thru port's damaged byte inside it). Only
//   the few newest move: a tick costs what its new events cost, however long the capture.
// - With rows of a data-row function rowOf (entries by cellsPerRow, or by frame), marker k stands
//   at display row rowOf(entry_k) + k: just before the data row that holds its entry, after the
//   markers before it. Data row d stands at d plus the count of markers at or before it. Both
//   are found by binary search, so a page costs the same at any length of log.
// - reset() forgets everything (a log replaced by Clear or a load).

#include "capture/capture_stamps.h"
#include "serialport/line_event.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexlor {

class LineMarkers {
public:
    struct Marker {
        std::int32_t entry = 0;
        LineEventKind kind = LineEventKind::Break;
        PortRole role = PortRole::Monitored;
        std::int64_t micros = 0;
    };

    // Takes the events recorded since the last call; true when there are new ones.
    bool follow(const StampView &view);
    void reset();

    std::size_t size() const { return markers_.size(); }
    const Marker &operator[](std::size_t i) const { return markers_[i]; }
    // Markers whose entry is below entry, and at or below it.
    std::size_t countBefore(std::int64_t entry) const;
    std::size_t countUpTo(std::int64_t entry) const;

    // The text of a marker row, as the export and the dump write it: "— CTS off —",
    // "— thru: break —" (capture/line_markers.h).
    static std::string rowText(const Marker &marker);
    // Whether a marker names a damaged byte (drawn underlined) rather than a place before one.
    static bool damagesByte(LineEventKind kind);

private:
    std::vector<Marker> markers_;
    std::int32_t seen_[2] = {0, 0};
};

// One row of the display with marker rows: a marker (index into LineMarkers) or a data row.
struct MarkedRow {
    bool marker = false;
    std::int64_t dataRow = 0;
    std::size_t markerIndex = 0;
};

// The display rows of markers[0, shown) among data rows cut by rowOf (entry -> data row).
class MarkedRows {
public:
    MarkedRows(const LineMarkers &markers, std::size_t shown,
               std::function<std::int64_t(std::int64_t)> rowOf)
        : markers_(markers)
        , shown_(shown)
        , rowOf_(std::move(rowOf)) {}

    std::int64_t markerRow(std::size_t k) const {
        return rowOf_(markers_[k].entry) + static_cast<std::int64_t>(k);
    }
    // The display row of data row d.
    std::int64_t rowOfData(std::int64_t d) const;
    // What display row r shows (r >= 0).
    MarkedRow at(std::int64_t r) const;

private:
    const LineMarkers &markers_;
    std::size_t shown_;
    std::function<std::int64_t(std::int64_t)> rowOf_;
};

} // namespace vexlor
