// The log view's Decode column: the summary of each frame on its first row, the bad frames on a
// red tint, and the press that picks a frame for the detail pane.

#include "monitor/log_view.h"

#include "components/real_scroll_bar.h"
#include "framing/frame_rows.h"
#include "monitor/decoded_log.h"
#include "monitor/log_view_rows.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace vexlor {

bool LogViewPanel::decoding() const {
    return framed() && framed_->decoded() != nullptr;
}

// One space after the character column of a full frame row.
int LogViewPanel::decodeColumn() const {
    const int cell = cellWidth(format_) + 1 + (showAscii_ ? 1 : 0);
    return prefixColumns() + kFrameCellsPerRow * cell + 1;
}

std::string LogViewPanel::rowSummary(int r) const {
    return r >= 0 && static_cast<std::size_t>(r) < rowSummaries_.size()
               ? rowSummaries_[static_cast<std::size_t>(r)]
               : std::string();
}

bool LogViewPanel::rowBad(int r) const {
    return r >= 0 && static_cast<std::size_t>(r) < rowBad_.size() &&
           rowBad_[static_cast<std::size_t>(r)] != 0;
}

void LogViewPanel::composeDecodeColumn(const LogView &log) {
    rowSummaries_.assign(frameRows_.size(), std::string());
    rowBad_.assign(frameRows_.size(), 0);
    rowSummary_.assign(frameRows_.size(), -1);
    if (!decoding()) {
        summaries_.clear();
        summariesOf_ = nullptr;
        return;
    }
    const DecodedLog &decoded = *framed_->decoded();
    if (summariesOf_ != &decoded) {
        summaries_.clear(); // another decoder, or the frames from scratch
        summariesOf_ = &decoded;
    }
    const FrameView frames = framed_->frames();
    std::vector<DecodedSummary> kept;
    kept.reserve(frameRows_.size());
    FrameDescription description;
    for (std::size_t r = 0; r < frameRows_.size(); ++r) {
        const FramedLog::Row &row = frameRows_[r];
        if (row.count == 0 || !row.framed) {
            continue;
        }
        const auto index = static_cast<std::int32_t>(row.number);
        // The verdict is asked at every paint: a request's changes when its time-out runs out.
        const std::optional<FrameCheck> check = decoded.check(index);
        if (!check) {
            continue; // not checked yet: the next paint has it
        }
        rowBad_[r] = isBadFrame(*check) ? 1 : 0;
        if (row.offset != 0) {
            continue;
        }
        const auto was = std::lower_bound(
            summaries_.begin(), summaries_.end(), index,
            [](const DecodedSummary &s, std::int32_t frame) { return s.frame < frame; });
        if (was != summaries_.end() && was->frame == index) {
            kept.push_back(std::move(*was));
        } else if (decoded.describe(log, frames, index, description)) {
            DecodedSummary made;
            made.frame = index;
            made.text = std::move(description.summary);
            made.laidOut.setTextFormat(Qt::PlainText);
            made.laidOut.setText(QString::fromStdString(made.text));
            made.laidOut.prepare(QTransform(), font());
            kept.push_back(std::move(made));
        } else {
            continue;
        }
        rowSummaries_[r] = kept.back().text;
        rowSummary_[r] = static_cast<std::int32_t>(kept.size() - 1);
    }
    summaries_ = std::move(kept);
}

void LogViewPanel::paintDecodeColumn(QPainter &painter, const QRect &dirty) {
    const int rh = rows_->rowHeight();
    const int x = decodeColumn() * rows_->charWidth();
    const int width = paintIn()->width();
    // QStaticText is placed by its top-left corner: its baseline then lies a font ascent down,
    // where the row painter puts the cells' baseline.
    const int lift = rows_->ascent() - QFontMetrics(font()).ascent();
    const QColor background = palette().color(QPalette::ToolTipBase);
    const RowColours &colours = rowColours();
    const QColor tint = colours.badTint;
    const double a = tint.alphaF();
    const QColor tintedBackground =
        QColor::fromRgbF(static_cast<float>(background.redF() * (1 - a) + tint.redF() * a),
                         static_cast<float>(background.greenF() * (1 - a) + tint.greenF() * a),
                         static_cast<float>(background.blueF() * (1 - a) + tint.blueF() * a));
    painter.save();
    painter.setFont(font());
    painter.setClipRect(dirty);
    for (std::size_t r = 0; r < rowSummary_.size(); ++r) {
        const QRect line(0, static_cast<int>(r) * rh, width, rh);
        if (!line.intersects(dirty)) {
            continue;
        }
        const bool bad = rowBad_[r] != 0;
        const std::int32_t summary = rowSummary_[r];
        if (bad) {
            // Blended where the row has text; past its last character the row is background, so
            // the blend's colour is filled there at once, which costs much less than blending.
            int inked = x;
            if (summary >= 0) {
                inked += static_cast<int>(std::ceil(
                    summaries_[static_cast<std::size_t>(summary)].laidOut.size().width()));
            }
            inked = std::min(inked, width);
            painter.fillRect(QRect(0, line.top(), inked, rh), tint);
            painter.fillRect(QRect(inked, line.top(), width - inked, rh), tintedBackground);
        }
        if (summary >= 0 && x < width) {
            painter.setPen(bad ? colours.badSummary : colours.time);
            painter.drawStaticText(QPoint(x, line.top() + lift),
                                   summaries_[static_cast<std::size_t>(summary)].laidOut);
        }
    }
    painter.restore();
}

void LogViewPanel::pressedAt(const QPoint &point) {
    if (!OnEntryPressed) {
        return;
    }
    if (const std::optional<std::int64_t> entry = entryAt(point)) {
        OnEntryPressed(*entry);
        return;
    }
    // Over the Decode column (or the blank after a short row): the row's frame.
    const int row = point.y() / rows_->rowHeight();
    if (!decoding() || point.y() < 0 || row >= rowsPerPage_) {
        return;
    }
    const LogView log = source_ ? source_() : LogView{};
    std::vector<FramedLog::Row> rows;
    framed_->rows(static_cast<std::int64_t>(std::trunc(scrollIn_->Position())) + row, 1,
                  log.entries(), log, StampView{}, rows);
    if (!rows.empty() && rows.front().count > 0) {
        OnEntryPressed(rows.front().first);
    }
}

} // namespace vexlor
