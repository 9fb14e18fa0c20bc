/*
 * Splits a frame into rows of cells and lays each row out as fixed-width text. A caller asks
 * rowsOfFrame for the number of rows, builds each with frameRow and passes it to formatFrameRow.
 * The prefix before the cells is padded to the same width on first and continuation rows, so the
 * cells line up until a value outgrows its column.
 */
#include "framing/frame_rows.h"

#include "convert/format_row.h"
#include "convert/time_text.h"
#include "sessionfile/log_export.h"

#include <algorithm>
#include <cstdio>

namespace vexlor {
namespace {

constexpr int kGapWidth = 10;   // "123456.789": quiet times up to 27 hours keep the column
constexpr int kLengthWidth = 6; // longer frames push the cells to the right
constexpr int kRelativeWidth = 16;
constexpr int kAbsoluteWidth = 26;

void appendRightAligned(std::string &out, const std::string &text, int width) {
    if (static_cast<int>(text.size()) < width) {
        out.append(static_cast<std::size_t>(width) - text.size(), ' ');
    }
    out += text;
}

} // namespace

// Rounds up: 17 entries at 16 a row give (17 + 15) / 16 = 2 rows. An empty frame still takes one
// row, and a cellsPerRow below 1 counts as 1.
std::int32_t rowsOfFrame(const Frame &frame, std::int32_t cellsPerRow) {
    cellsPerRow = std::max(1, cellsPerRow);
    return std::max(1, (frame.count + cellsPerRow - 1) / cellsPerRow);
}

// Row 1 of a 17-entry frame has offset 16 and count min(16, 17 - 16) = 1. A row past the last
// would get a count of zero or less, so row must stay below rowsOfFrame.
FrameRow frameRow(const Frame &frame, std::int32_t row, std::int32_t cellsPerRow) {
    cellsPerRow = std::max(1, cellsPerRow);
    const std::int32_t offset = row * cellsPerRow;
    return FrameRow{frame.first + offset, std::min(cellsPerRow, frame.count - offset), offset};
}

// Must add up the same columns that formatFrameRow writes: with relative times 16 + 1 + 10 + 1 + 3
// + 1 + 6 + 1 = 39, with absolute times 49.
std::size_t frameRowPrefixWidth(const FrameRowLook &look) {
    return static_cast<std::size_t>((look.absoluteTimes ? kAbsoluteWidth : kRelativeWidth) + 1 +
                                    kGapWidth + 1 + 3 + 1 + kLengthWidth + 1);
}

void formatFrameRow(LogView log, const Frame &frame, const FrameRow &row, const FrameRowLook &look,
                    std::string &out, std::string &received, std::string &transmitted) {
    const int timeWidth = look.absoluteTimes ? kAbsoluteWidth : kRelativeWidth;
    if (row.continuation()) {
        // Blanks out time, gap and direction with their separators, so the offset lands in the
        // length column.
        out.append(static_cast<std::size_t>(timeWidth + 1 + kGapWidth + 1 + 3 + 1), ' ');
        appendRightAligned(out, "+" + std::to_string(row.offset), kLengthWidth);
    } else {
        if (frame.startMicros == Frame::kNoTime) {
            out.append(static_cast<std::size_t>(timeWidth), ' ');
        } else if (look.absoluteTimes) {
            out +=
                absoluteTimeText(look.originWallMicros, frame.startMicros, look.utcOffsetSeconds);
        } else {
            out += relativeTimeText(frame.startMicros);
        }
        out += ' ';
        if (frame.gapMicros == Frame::kNoTime) {
            out.append(kGapWidth, ' ');
        } else {
            char gap[32];
            // Relies on a gap that is not negative, which FrameIndex ensures by clamping at 0;
            // 3646 us prints as "3.646".
            std::snprintf(gap, sizeof gap, "%lld.%03lld",
                          static_cast<long long>(frame.gapMicros / 1000),
                          static_cast<long long>(frame.gapMicros % 1000));
            appendRightAligned(out, gap, kGapWidth);
        }
        out += frame.received() ? " <<< " : " >>> ";
        appendRightAligned(out, std::to_string(frame.count), kLengthWidth);
    }
    out += ' ';
    FormatRow(log.data, row.first, row.first + row.count, kFrameCellsPerRow, look.format,
              look.showAscii, received, transmitted);
    // A frame has a single direction, so one of the two strings holds the row's cells.
    out += frame.received() ? received : transmitted;
}

} // namespace vexlor
