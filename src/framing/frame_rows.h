#pragma once
// Frames as rows: each frame starts a row that shows its start time, the gap since the previous
// frame (of either direction), its direction and its length, then its first cells; a frame
// longer than a row goes on in continuation rows that show only the offset of their first byte
// in the frame ("+16"), so a reader tells them from frame starts at a glance. The text export,
// the command-line tool's search and dump share this layout (formatFrameRow).
//
//   +00:00:01.250000     3.646 <<<      8 01 03 00 00 00 0A C5 CD                  ........
//   +00:00:01.262000     8.104 >>>     25 01 03 14 00 01 00 02 00 03 00 04 00 05 00
//   ................
//                                     +16 06 00 07 00 08 00 09 A1 B2                ..........
//
// Columns: the time (relative "+HH:MM:SS.uuuuuu", or the absolute local date and time), the gap
// in milliseconds with three decimals (blank for the first frame and without times), "<<<" for
// received and ">>>" for transmitted, the length in bytes, then kFrameCellsPerRow cells and the
// character column as FormatRow writes them. The time is blank when the log has no times.

#include "capture/capture_log.h"
#include "convert/cell_format.h"
#include "framing/frame_index.h"

#include <cstdint>
#include <string>

namespace vexlor {

inline constexpr std::int32_t kFrameCellsPerRow = 16;

// One row of a frame: its entries first .. first + count - 1, offset entries into the frame.
struct FrameRow {
    std::int32_t first = 0;
    std::int32_t count = 0;
    std::int32_t offset = 0;
    bool continuation() const { return offset > 0; }
};

// Rows a frame takes with cellsPerRow cells a row (at least 1).
std::int32_t rowsOfFrame(const Frame &frame, std::int32_t cellsPerRow = kFrameCellsPerRow);
// Row row (0 <= row < rowsOfFrame) of frame.
FrameRow frameRow(const Frame &frame, std::int32_t row,
                  std::int32_t cellsPerRow = kFrameCellsPerRow);

struct FrameRowLook {
    CellFormat format = CellFormat::Hex;
    bool showAscii = true;
    bool absoluteTimes = false;        // else relative to the capture start
    std::int64_t originWallMicros = 0; // for absolute times
    std::int32_t utcOffsetSeconds = 0; // of the user's time zone, for absolute times
};

// Characters before the cells of a row; the cells start at this column.
std::size_t frameRowPrefixWidth(const FrameRowLook &look);

// Appends the row's text without a line end to out. received and transmitted are scratch
// strings for FormatRow, reused between calls. Reads only the row's entries.
void formatFrameRow(LogView log, const Frame &frame, const FrameRow &row, const FrameRowLook &look,
                    std::string &out, std::string &received, std::string &transmitted);

} // namespace vexlor
