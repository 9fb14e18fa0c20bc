#include "sessionfile/log_export.h"

#include "capture/line_markers.h"
#include "convert/format_row.h"
#include "sessionfile/replace_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace vexlor {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Text is collected up to about this many bytes before it is handed on: few large writes.
constexpr std::size_t kChunkBytes = 256 * 1024;

// The time prefix of a row, or an empty string when the export has no times.
std::string rowTime(const ExportSettings &settings, std::int64_t entry) {
    const std::optional<std::int64_t> micros =
        settings.stamps.microsOf(static_cast<std::int32_t>(entry));
    if (!micros) {
        // As wide as the texts of the other rows (relative ones below 100 hours).
        return std::string(settings.times == ExportTimes::Absolute ? 26 : 16, ' ');
    }
    return settings.times == ExportTimes::Absolute
               ? absoluteTimeText(settings.stamps.originWallMicros(), *micros,
                                  settings.utcOffsetSeconds)
               : relativeTimeText(*micros);
}

// Bytes of one row line with its line end: the prefix, 16 cells with their separators and, with
// the character column, 16 characters.
std::int64_t exportLineBytes(const ExportSettings &settings) {
    return 4 + kExportCellsPerRow * (cellWidth(settings.cellFormat) + 1) +
           (settings.showAscii ? kExportCellsPerRow : 0) + 2;
}

} // namespace

void appendExportHeading(const ExportSettings &settings, std::string &out) {
    out += "Vexlor 2000 Logged Data, exported on ";
    out += settings.date;
    out += " at ";
    out += std::string_view(settings.longTime).substr(0, 5);
    out += kLineEnd;
    out += R"(Note: "<<<" signals incoming data, ">>>" signals outgoing data)";
    out += kLineEnd;
}

bool streamLogExport(LogView log, const ExportSettings &settings,
                     const std::function<bool(std::string_view)> &write) {
    std::string chunk;
    chunk.reserve(kChunkBytes + 512);

    appendExportHeading(settings, chunk);
    chunk += kLineEnd;

    // The end is fixed once: entries appended by the capture thread after this are not exported.
    const std::int64_t end = log.entries();
    std::string received;
    std::string transmitted;
    std::int64_t start = 0;
    const bool withTimes = settings.times != ExportTimes::None;
    LineEventWalk events;
    // The marker rows of the events that belong before entry `before` (-1: all that are left).
    auto markers = [&](std::int64_t before) {
        if (!settings.lineEvents) {
            return;
        }
        LineEvent event;
        while (events.next(settings.stamps, static_cast<std::int32_t>(before), event)) {
            if (withTimes) {
                chunk += settings.times == ExportTimes::Absolute
                             ? absoluteTimeText(settings.stamps.originWallMicros(), event.micros,
                                                settings.utcOffsetSeconds)
                             : relativeTimeText(event.micros);
                chunk += ' ';
            }
            chunk += lineMarkerText(event);
            chunk += kLineEnd;
        }
    };
    while (start < end) {
        markers(start + 1);
        // A row ends where the next event belongs.
        std::int64_t rowEnd = end;
        if (settings.lineEvents) {
            LineEventWalk ahead = events;
            LineEvent event;
            if (ahead.next(settings.stamps, -1, event) && event.entry < end) {
                rowEnd = event.entry;
            }
        }
        std::size_t timeWidth = 0;
        if (withTimes) {
            const std::string time = rowTime(settings, start);
            chunk += time;
            chunk += ' ';
            timeWidth = time.size() + 1;
        }
        start = FormatRow(log.data, start, rowEnd, kExportCellsPerRow, settings.cellFormat,
                          settings.showAscii, received, transmitted);
        chunk += ">>> ";
        chunk += transmitted;
        chunk += kLineEnd;
        chunk.append(timeWidth, ' ');
        chunk += "<<< ";
        chunk += received;
        chunk += kLineEnd;
        if (chunk.size() >= kChunkBytes) {
            if (!write(chunk)) {
                return false;
            }
            chunk.clear();
        }
    }
    markers(end + 1); // those after the last entry
    return chunk.empty() || write(chunk);
}

std::string logExportText(LogView log, const ExportSettings &settings) {
    std::string text;
    streamLogExport(log, settings, [&text](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

WriteResult exportLogToFile(const std::string &path, LogView log, const ExportSettings &settings,
                            const FileProgress &progress) {
    // Every piece but the last is a full chunk of rows; the text grows by a fixed number of bytes
    // per row, so the bytes written tell the entries done.
    const std::int64_t entries = log.entries();
    const std::int64_t textTotal = static_cast<std::int64_t>(
        exportLineBytes(settings) * 2 * ((entries + kExportCellsPerRow - 1) / kExportCellsPerRow));
    return writeWholeFile(path, [&](const PieceWriter &write) {
        std::int64_t written = 0;
        const bool complete = streamLogExport(log, settings, [&](std::string_view piece) {
            const double share =
                textTotal > 0 ? std::min(1.0, static_cast<double>(written) / textTotal) : 0.0;
            if (progress && !progress(static_cast<std::int64_t>(share * entries), entries)) {
                return false; // cancelled
            }
            written += static_cast<std::int64_t>(piece.size());
            return write(piece);
        });
        return complete && (!progress || progress(entries, entries));
    });
}

} // namespace vexlor
