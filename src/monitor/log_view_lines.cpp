// The log view's line events (log_view.h): the marks on the entries they name, the marker rows
// among the rows, and their tooltips. The rows' own drawing (log_view_rows.h) knows nothing of
// them: marker rows are blank rows to it, and the marks are drawn over its page.

#include "monitor/log_view.h"

#include "components/real_scroll_bar.h"
#include "convert/time_text.h"
#include "monitor/cell_columns.h"
#include "monitor/log_view_rows.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vexlor {

namespace {

// Drawn over the received green and transmitted red alike, on the tooltip background.
QColor damageColor() {
    return QColor(235, 120, 0);
}

} // namespace

// Neither changes what a repaint of the whole page would know: the owner lays out and repaints
// the whole page after them. Turned on, the rows take every event recorded so far at once: the
// owner's tick may not have passed on the latest yet, and a log that stands still gives it no
// reason to.
void LogViewPanel::setLineEventsShown(bool shown) {
    lineEvents_ = shown;
    if (shown) {
        syncMarkers();
    }
}

void LogViewPanel::resetLineEvents() {
    markers_.reset();
}

void LogViewPanel::syncMarkers() const {
    if (stampSource_) {
        markers_.follow(stampSource_());
    }
}

void LogViewPanel::lineEventsGrew() {
    syncMarkers();
    if (!markersActive()) {
        // Marks only: the page shows them at its next paint if they are in view.
        scheduleRepaint(false);
        return;
    }
    followingLog_ = true;
    const double position = scrollIn_->Position();
    const bool atEnd = position == scrollIn_->Max();
    scrollIn_->setMax(rowsSeen());
    if (follow_) {
        showLastRow();
    } else if (atEnd) {
        const double max = scrollIn_->Max();
        scrollIn_->setPosition(rowsPerPage_ > max ? 0.0 : max - rowsPerPage_);
    }
    followingLog_ = false;
    scheduleRepaint(false);
}

bool LogViewPanel::markersActive() const {
    return lineEvents_ && markers_.size() > 0;
}

std::int64_t LogViewPanel::dataRowOfEntry(std::int64_t entry) const {
    return framed() ? framed_->rowOfEntry(entry, entriesSeen()) : entry / cellsPerRow_;
}

MarkedRows LogViewPanel::markedRows() const {
    return MarkedRows(markers_, markers_.countUpTo(entriesSeen()),
                      [this](std::int64_t entry) { return dataRowOfEntry(entry); });
}

bool LogViewPanel::showsEntriesWithMarkers(std::int64_t from, std::int64_t to) const {
    if (framed()) {
        return true; // rows by frame with markers: drawn whole whenever the log grows
    }
    // The data rows from the one at the top (or the first after a marker there) to the one at
    // the strip below the last whole row; a page past the log's end reaches the next entries.
    const MarkedRows marked = markedRows();
    const auto top = static_cast<std::int64_t>(std::trunc(scrollIn_->Position()));
    const auto dataRowAt = [&](std::int64_t r) {
        const MarkedRow shown = marked.at(r);
        return shown.marker ? dataRowOfEntry(markers_[shown.markerIndex].entry) : shown.dataRow;
    };
    const std::int64_t first = dataRowAt(top) * cellsPerRow_;
    const std::int64_t end = (dataRowAt(top + rowsPerPage_) + 1) * cellsPerRow_;
    return from < end && to > first;
}

std::string LogViewPanel::markerText(int r) const {
    return r >= 0 && static_cast<std::size_t>(r) < markerTexts_.size()
               ? markerTexts_[static_cast<std::size_t>(r)]
               : std::string();
}

void LogViewPanel::composeMarkedRows(const LogView &log, std::int64_t firstRow) {
    const auto rows = static_cast<std::size_t>(std::max(rowsPerPage_, 0));
    const MarkedRows marked = markedRows();
    const MarkedRow top = marked.at(firstRow);
    // The first data row at or after the top, and the first marker at or after it.
    const std::int64_t firstData =
        top.marker ? dataRowOfEntry(markers_[top.markerIndex].entry) : top.dataRow;
    std::size_t k = top.marker ? top.markerIndex : static_cast<std::size_t>(firstRow - top.dataRow);

    // The data rows as the view without markers would compose them from firstData on, with
    // their Decode column when a decoder checks the frames.
    if (framed()) {
        composeFrameRows(log, firstData);
        composeDecodeColumn(log);
    } else {
        const std::int64_t firstEntry =
            std::min<std::int64_t>(firstData * cellsPerRow_, log.entries());
        if (prefixColumns() > 0) {
            composeRowTimes(log, firstEntry);
        } else {
            rowTimes_.assign(rows, std::string());
        }
        spans_.resize(rows);
        for (std::size_t j = 0; j < rows; ++j) {
            const std::int64_t first = (firstData + static_cast<std::int64_t>(j)) * cellsPerRow_;
            spans_[j] = {first, static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                    log.entries() - first, 0, cellsPerRow_))};
        }
    }
    const std::vector<LogRowSpan> dataSpans = spans_;
    const std::vector<std::string> dataTimes = rowTimes_;
    // The Decode column moves down with its rows; a marker row has neither summary nor tint.
    const std::vector<std::string> dataSummaries = std::move(rowSummaries_);
    const std::vector<std::int32_t> dataSummary = std::move(rowSummary_);
    const std::vector<char> dataBad = std::move(rowBad_);
    rowSummaries_.assign(dataSummaries.empty() ? 0 : rows, std::string());
    rowSummary_.assign(dataSummary.empty() ? 0 : rows, -1);
    rowBad_.assign(dataBad.empty() ? 0 : rows, 0);

    const std::size_t shown = markers_.countUpTo(entriesSeen());
    markerTexts_.assign(rows, std::string());
    std::size_t j = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::int64_t at = firstRow + static_cast<std::int64_t>(r);
        if (k < shown && marked.markerRow(k) == at) {
            spans_[r] = {};
            rowTimes_[r].clear();
            markerTexts_[r] = LineMarkers::rowText(markers_[k]);
            ++k;
            continue;
        }
        spans_[r] = j < dataSpans.size() ? dataSpans[j] : LogRowSpan{};
        rowTimes_[r] = j < dataTimes.size() ? dataTimes[j] : std::string();
        if (r < rowSummary_.size() && j < dataSummary.size()) {
            rowSummaries_[r] = dataSummaries[j];
            rowSummary_[r] = dataSummary[j];
            rowBad_[r] = dataBad[j];
        }
        ++j;
    }
}

void LogViewPanel::paintLineMarks(QPainter &painter, const LogPage &page) {
    if (markers_.size() == 0) {
        return;
    }
    const int cw = rows_->charWidth();
    const int rh = rows_->rowHeight();
    // Where the painter put each cell and character (Group by 8 moves them right).
    const CellColumns columns(page.format, page.cellsPerRow, page.showAscii, page.grouped);
    const int prefix = page.timeColumns;
    painter.save();
    for (int r = 0; r < page.rows; ++r) {
        const int top = r * rh;
        if (static_cast<std::size_t>(r) < markerTexts_.size() &&
            !markerTexts_[static_cast<std::size_t>(r)].empty()) {
            painter.setFont(font());
            painter.setPen(rowColours().marker);
            painter.drawText(QPoint(cw, top + rows_->ascent()),
                             QString::fromStdString(markerTexts_[static_cast<std::size_t>(r)]));
            continue;
        }
        std::int64_t start = 0;
        std::int64_t end = 0;
        rowEntries(page, r, start, end);
        if (start >= end) {
            continue;
        }
        const std::size_t last = markers_.countBefore(end);
        for (std::size_t i = markers_.countBefore(start); i < last; ++i) {
            const LineMarkers::Marker &m = markers_[i];
            const std::int64_t position = m.entry - start;
            const int xs[2] = {static_cast<int>((prefix + columns.cellStart(position)) * cw),
                               static_cast<int>((prefix + columns.charColumn(position)) * cw)};
            const int widths[2] = {columns.width * cw, cw};
            for (int part = 0; part < (page.showAscii ? 2 : 1); ++part) {
                if (LineMarkers::damagesByte(m.kind)) {
                    // Underlined: the byte came damaged.
                    painter.fillRect(QRect(xs[part], top + rh - 2, widths[part], 2), damageColor());
                } else {
                    // A corner: the line changed just before this entry.
                    QPainterPath corner;
                    corner.moveTo(xs[part], top);
                    const int size = std::max(cw * 2 / 3, 4);
                    corner.lineTo(xs[part] + size, top);
                    corner.lineTo(xs[part], top + size);
                    corner.closeSubpath();
                    painter.fillPath(corner, rowColours().marker);
                }
            }
        }
    }
    painter.restore();
}

void LogViewPanel::paintAnswerMarks(QPainter &painter, const LogPage &page) {
    if (answerMarks_.empty()) {
        return;
    }
    const int cw = rows_->charWidth();
    const int rh = rows_->rowHeight();
    const CellColumns columns(page.format, page.cellsPerRow, page.showAscii, page.grouped);
    const int prefix = page.timeColumns;
    const int size = std::max(cw * 2 / 3, 4);
    painter.save();
    for (int r = 0; r < page.rows; ++r) {
        if (static_cast<std::size_t>(r) < markerTexts_.size() &&
            !markerTexts_[static_cast<std::size_t>(r)].empty()) {
            continue; // a marker row holds no entries
        }
        std::int64_t start = 0;
        std::int64_t end = 0;
        rowEntries(page, r, start, end);
        if (start >= end) {
            continue;
        }
        const auto from = std::lower_bound(answerMarks_.begin(), answerMarks_.end(), start);
        const auto to = std::lower_bound(from, answerMarks_.end(), end);
        for (auto it = from; it != to; ++it) {
            const std::int64_t position = *it - start;
            // The right ends of the cell and of the character.
            const int rights[2] = {
                static_cast<int>((prefix + columns.cellStart(position) + columns.width) * cw),
                static_cast<int>((prefix + columns.charColumn(position) + 1) * cw)};
            for (int part = 0; part < (page.showAscii ? 2 : 1); ++part) {
                QPainterPath corner;
                corner.moveTo(rights[part], r * rh);
                corner.lineTo(rights[part] - size, r * rh);
                corner.lineTo(rights[part], r * rh + size);
                corner.closeSubpath();
                painter.fillPath(corner, rowColours().answerMark);
            }
        }
    }
    painter.restore();
}

std::optional<std::size_t> LogViewPanel::markerAt(const QPoint &point) const {
    if (!markersActive() || point.y() < 0) {
        return std::nullopt;
    }
    const int row = point.y() / rows_->rowHeight();
    if (row >= rowsPerPage_) {
        return std::nullopt;
    }
    const MarkedRow shown =
        markedRows().at(static_cast<std::int64_t>(std::trunc(scrollIn_->Position())) + row);
    return shown.marker ? std::optional<std::size_t>(shown.markerIndex) : std::nullopt;
}

QString LogViewPanel::lineEventsTipAt(const QPoint &point) const {
    syncMarkers();
    const auto describe = [](const LineMarkers::Marker &m) {
        std::string line = "Line event: ";
        line += lineEventText(m.kind);
        line += m.role == PortRole::Thru ? " on the thru port" : " on the monitored port";
        std::string since;
        elapsedText(m.micros, since);
        line += " at " + since;
        return QString::fromStdString(line);
    };
    if (const std::optional<std::size_t> marker = markerAt(point)) {
        return describe(markers_[*marker]);
    }
    const std::optional<std::int64_t> entry = entryAt(point);
    if (!entry) {
        return {};
    }
    QStringList lines;
    const std::size_t end = markers_.countUpTo(*entry);
    for (std::size_t i = markers_.countBefore(*entry); i < end; ++i) {
        lines << describe(markers_[i]);
    }
    return lines.join(QStringLiteral("\n"));
}

} // namespace vexlor
