#pragma once
// The export text of a capture log: a header line, a note line, an empty line, then for each row
// of 16 entries ">>> " + the transmitted line and "<<< " + the received line (FormatRow). Every
// line ends with CR LF; bytes 128 to 255 are written as themselves; lines keep trailing spaces.
//
// The log is read only below the view's length, so capture may go on meanwhile. The date and
// time texts come from the caller (the user's short date and long time); the time is cut to its
// first five characters (bytes): "14:05:33" gives "14:05".
//
// With times (an option; without it the text is exactly as above) the transmitted line of each
// row starts with the time of the row's first entry and a space, and the received line with as
// many spaces, so the columns stay aligned: absolute "2024-06-11 14:05:33.123456" (local time:
// wall-clock time at capture start plus the monotonic time since, shifted by the UTC offset the
// caller gives) or relative to the capture start "+00:00:12.345678" (hours take more digits past
// 99). A row whose first entry has no time (a log loaded without times) gets spaces instead.

#include "capture/capture_log.h"
#include "capture/capture_stamps.h"
#include "convert/cell_format.h"
#include "convert/time_text.h" // the time texts of the rows
#include "sessionfile/file_error.h"

#include <functional>
#include <string>
#include <string_view>

namespace vexlor {

inline constexpr std::int32_t kExportCellsPerRow = 16;

enum class ExportTimes { None, Absolute, Relative };

struct ExportSettings {
    CellFormat cellFormat = CellFormat::Hex;
    bool showAscii = true;
    std::string date;     // the user's short date, as shown
    std::string longTime; // the user's long time, as shown; cut to five characters here
    ExportTimes times = ExportTimes::None;
    StampView stamps{};                // the capture's times, for times other than None
    std::int32_t utcOffsetSeconds = 0; // of the user's time zone, for absolute times
    // The line events of stamps as rows of their own at their place (line_markers.h): a row of
    // entries ends where an event belongs, the event's row follows ("— CTS off —", with its time
    // when the rows have times), and the next row begins with the entry the event came before
    // (a damaged byte's own). Without it the text is exactly as above.
    bool lineEvents = false;
};

// Appends the export's first two lines, each ending with CR LF: "Vexlor 2000 Logged Data,
// exported on DATE at HH:MM" and the note on the direction marks. The export by frames starts
// the same way.
void appendExportHeading(const ExportSettings &settings, std::string &out);

// Hands the text to write in pieces, in order; stops as soon as write returns false and then
// returns false itself.
bool streamLogExport(LogView log, const ExportSettings &settings,
                     const std::function<bool(std::string_view)> &write);

// The whole text at once (tests, the command-line tool).
std::string logExportText(LogView log, const ExportSettings &settings);

// Writes the text to path through a temporary file that replaces path only when every byte is
// written and flushed (see ReplaceFile). On failure no partly written file is left behind and an
// existing file keeps its old content; the result names the error (fileErrorKind/fileErrorText).
// progress hears of the entries done between pieces and once before the commit; a false answer
// gives Cancelled and leaves the target as it was.
WriteResult exportLogToFile(const std::string &path, LogView log, const ExportSettings &settings,
                            const FileProgress &progress = {});

} // namespace vexlor
