// "search": every match of a byte pattern in a session file's log, with the entry it starts at,
// its time when asked for and stored, and the export rows it lies in.

#include <ostream>
#include <string>

#include "capture/log_search.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/session_reader.h"
#include "cli/tool_message.h"
#include "convert/format_row.h"
#include "convert/time_text.h"
#include "sessionfile/export_date_time.h"
#include "sessionfile/log_export.h"

namespace vexlor::cli {

namespace {

// The line under a row that marks the cells of the match with '^' (trailing blanks cut).
std::string markerLine(std::int32_t rowStart, std::int32_t first, std::int32_t last,
                       CellFormat format) {
    const int width = cellWidth(format);
    std::string line(4, ' ');
    for (std::int32_t i = rowStart; i < rowStart + kExportCellsPerRow; ++i) {
        const bool marked = i >= first && i <= last;
        line += std::string(static_cast<std::size_t>(width), marked ? '^' : ' ');
        line += ' ';
    }
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

} // namespace

int runSearch(const SearchOptions &options, Streams &io) {
    LoadedSession session;
    std::string error;
    if (!readSession(options.sessionPath, session, error)) {
        toolMessage(io.err) << error << '\n';
        return kExitSearchTrouble;
    }
    // A damaged file is searched as the window loads it; what is odd about it is said.
    for (const auto &problem : session.problems) {
        toolMessage(io.err) << options.sessionPath << ": warning: " << problem << '\n';
    }
    for (const auto &warning : session.warnings) {
        toolMessage(io.err) << options.sessionPath << ": warning: " << warning << '\n';
    }
    const bool timed = options.times != ExportTimes::None;
    if (timed && session.timesStatus != TrailerStatus::Ok) {
        toolMessage(io.err) << options.sessionPath
                            << ": the file holds no times; matches are shown without them\n";
    }

    const LogView log = session.log();
    const StampView stamps = session.stamps();
    const std::int32_t offset = utcOffsetSecondsAt(stamps.originWallMicros());
    const auto span = static_cast<std::int32_t>(options.pattern.bytes.size());
    std::int32_t matches = 0;
    std::string text;
    for (std::int32_t from = 0;;) {
        const SearchResult found = findForward(log, options.pattern, from, log.entries());
        if (found.status != SearchStatus::Found) {
            break;
        }
        const std::int32_t first = found.entry;
        const std::int32_t last = first + span - 1;
        text = (matches > 0 ? "\n" : "") + std::string("entry ") + std::to_string(first);
        if (timed) {
            if (const auto micros = stamps.microsOf(first)) {
                text +=
                    " at " + (options.times == ExportTimes::Absolute
                                  ? absoluteTimeText(stamps.originWallMicros() + *micros, offset)
                                  : relativeTimeText(*micros));
            }
        }
        text += '\n';
        // The export's rows of 16 entries that hold the match, with its cells marked.
        for (std::int32_t row = first / kExportCellsPerRow * kExportCellsPerRow; row <= last;
             row += kExportCellsPerRow) {
            const FormattedRow cells = FormatRow(log.data, row, log.entries(), kExportCellsPerRow,
                                                 options.cellFormat, options.showAscii);
            text += ">>> " + cells.transmitted + '\n';
            text += "<<< " + cells.received + '\n';
            text += markerLine(row, first, last, options.cellFormat) + '\n';
        }
        io.out << text;
        ++matches;
        from = first + 1; // overlapping matches too: "AA" in "AAA" is found twice
    }
    io.out << std::flush;
    if (!io.out.good()) {
        toolMessage(io.err) << "cannot write the matches to standard output\n";
        return kExitSearchTrouble;
    }
    return matches > 0 ? kExitOk : kExitNotFound;
}

} // namespace vexlor::cli
