// "search": every match of a byte pattern in a session file's log, with the entry it starts at,
// its time when asked for and stored, and the export rows it lies in.

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "capture/log_search.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/session_decoding.h"
#include "cli/session_frames.h"
#include "cli/session_reader.h"
#include "cli/tool_message.h"
#include "convert/format_row.h"
#include "convert/time_text.h"
#include "framing/frame_rows.h"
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

// The export's rows of 16 entries that hold entries first .. last, with their cells marked.
std::string exportRowsText(LogView log, std::int32_t first, std::int32_t last,
                           const SearchOptions &options) {
    std::string text;
    for (std::int32_t row = first / kExportCellsPerRow * kExportCellsPerRow; row <= last;
         row += kExportCellsPerRow) {
        const FormattedRow cells = FormatRow(log.data, row, log.entries(), kExportCellsPerRow,
                                             options.cellFormat, options.showAscii);
        text += ">>> " + cells.transmitted + '\n';
        text += "<<< " + cells.received + '\n';
        text += markerLine(row, first, last, options.cellFormat) + '\n';
    }
    return text;
}

// The rows of the frames that hold entries first .. last, each row that holds some of them
// followed by its marker line.
std::string frameRowsText(LogView log, const FrameView &frames, std::int32_t first,
                          std::int32_t last, const FrameRowLook &look) {
    std::string text;
    std::string received;
    std::string transmitted;
    const std::int32_t from = frames.frameOf(first).value_or(0);
    const std::int32_t to = frames.frameOf(last).value_or(frames.count() - 1);
    for (std::int32_t f = from; f <= to; ++f) {
        const Frame frame = frames.frame(f);
        for (std::int32_t r = 0; r < rowsOfFrame(frame); ++r) {
            const FrameRow row = frameRow(frame, r);
            if (row.first + row.count <= first || row.first > last) {
                continue;
            }
            formatFrameRow(log, frame, row, look, text, received, transmitted);
            text += '\n';
            std::string marker = markerLine(row.first, first,
                                            std::min(last, row.first + row.count - 1), look.format);
            if (!marker.empty()) {
                // markerLine leaves room for the export's "<<< "; the frame rows' prefix is wider.
                text += std::string(frameRowPrefixWidth(look) - 4, ' ') + marker;
            }
            text += '\n';
        }
    }
    return text;
}

// The stored line events of one signal, both ports in the order of their entries.
std::vector<LineEvent> eventsOf(const StampView &stamps, LineSignal signal) {
    std::vector<LineEvent> out;
    for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
        for (std::int32_t i = 0; i < stamps.lineEventCount(role); ++i) {
            const LineEvent event = stamps.lineEvent(role, i);
            if (lineSignalOf(event.kind) == signal) {
                out.push_back(event);
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const LineEvent &a, const LineEvent &b) {
        return a.entry != b.entry ? a.entry < b.entry : a.micros < b.micros;
    });
    return out;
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
    std::unique_ptr<FrameIndex> index;
    SessionLook look;
    if (!sessionLook(session, options.sessionPath, {options.frames, {}, false}, look, io.err)) {
        return kExitSearchTrouble;
    }
    if (look.framed) {
        index = frameSession(session, options.sessionPath, look.rule, io.err);
        if (!index) {
            return kExitSearchTrouble;
        }
    }
    const FrameView frames = index ? index->view() : FrameView{};
    const FrameRowLook frameLook{options.cellFormat, options.showAscii,
                                 options.times == ExportTimes::Absolute, stamps.originWallMicros(),
                                 offset};
    const auto span = static_cast<std::int32_t>(options.pattern.bytes.size());
    std::int32_t matches = 0;
    std::string text;
    const auto timeText = [&](std::int64_t micros) {
        return " at " + (options.times == ExportTimes::Absolute
                             ? absoluteTimeText(stamps.originWallMicros(), micros, offset)
                             : relativeTimeText(micros));
    };
    if (options.event) {
        for (const LineEvent &event : eventsOf(stamps, *options.event)) {
            text = (matches > 0 ? "\n" : "") + std::string("entry ") + std::to_string(event.entry) +
                   (event.role == PortRole::Monitored ? " (monitored port): " : " (thru port): ") +
                   std::string(lineEventText(event.kind));
            if (timed) {
                text += timeText(event.micros);
            }
            text += '\n';
            // The rows around the entry it belongs to; an event after the last entry has none.
            if (event.entry < log.entries()) {
                text += exportRowsText(log, event.entry, event.entry, options);
            }
            io.out << text;
            ++matches;
        }
        io.out << std::flush;
        if (!io.out.good()) {
            toolMessage(io.err) << "cannot write the matches to standard output\n";
            return kExitSearchTrouble;
        }
        return matches > 0 ? kExitOk : kExitNotFound;
    }
    for (std::int32_t from = 0;;) {
        const SearchResult found = findForward(log, options.pattern, from, log.entries());
        if (found.status != SearchStatus::Found) {
            break;
        }
        const std::int32_t first = found.entry;
        const std::int32_t last = first + span - 1;
        text = (matches > 0 ? "\n" : "") + std::string("entry ") + std::to_string(first);
        if (index) {
            text += ", frame " + std::to_string(frames.frameOf(first).value_or(-1));
        }
        if (timed) {
            if (const auto micros = stamps.microsOf(first)) {
                text += " at " + (options.times == ExportTimes::Absolute
                                      ? absoluteTimeText(stamps.originWallMicros(), *micros, offset)
                                      : relativeTimeText(*micros));
            }
        }
        text += '\n';
        if (index) {
            text += frameRowsText(log, frames, first, last, frameLook);
        } else {
            text += exportRowsText(log, first, last, options);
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
