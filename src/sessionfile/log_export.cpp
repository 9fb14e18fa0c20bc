#include "sessionfile/log_export.h"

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

// Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar), without the C
// library's time zone machinery: the offset is the caller's.
void civilFromDays(std::int64_t days, std::int64_t &year, int &month, int &day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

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

std::string absoluteTimeText(std::int64_t originWallMicros, std::int64_t micros,
                             std::int32_t utcOffsetSeconds) {
    // Seconds and microseconds apart: each quotient is below 2^44, so their sum cannot overflow.
    constexpr std::int64_t kMicrosPerSecond = 1'000'000;
    std::int64_t seconds = floorDiv(originWallMicros, kMicrosPerSecond) +
                           floorDiv(micros, kMicrosPerSecond) + utcOffsetSeconds;
    std::int64_t fraction = originWallMicros -
                            floorDiv(originWallMicros, kMicrosPerSecond) * kMicrosPerSecond +
                            (micros - floorDiv(micros, kMicrosPerSecond) * kMicrosPerSecond);
    if (fraction >= kMicrosPerSecond) {
        fraction -= kMicrosPerSecond;
        ++seconds;
    }
    const std::int64_t days = floorDiv(seconds, 86400);
    const std::int64_t ofDay = seconds - days * 86400;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02lld:%02lld:%02lld.%06lld",
                  static_cast<long long>(year), month, day, static_cast<long long>(ofDay / 3600),
                  static_cast<long long>(ofDay / 60 % 60), static_cast<long long>(ofDay % 60),
                  static_cast<long long>(fraction));
    return text;
}

std::string absoluteTimeText(std::int64_t wallMicros, std::int64_t utcOffsetSeconds) {
    // An offset beyond a week either way is no time zone's; kept in range it cannot overflow.
    const auto offset = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(utcOffsetSeconds, -7 * 24 * 3600, 7 * 24 * 3600));
    return absoluteTimeText(wallMicros, 0, offset);
}

std::string relativeTimeText(std::int64_t micros) {
    // Unsigned, so that the most negative time has a magnitude too.
    const std::uint64_t magnitude =
        micros < 0 ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
    const std::uint64_t seconds = magnitude / 1'000'000;
    char text[64];
    std::snprintf(text, sizeof text, "%c%02lld:%02lld:%02lld.%06lld", micros < 0 ? '-' : '+',
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60),
                  static_cast<long long>(magnitude % 1'000'000));
    return text;
}

bool streamLogExport(LogView log, const ExportSettings &settings,
                     const std::function<bool(std::string_view)> &write) {
    std::string chunk;
    chunk.reserve(kChunkBytes + 512);

    chunk += "Vexlor 2000 Logged Data, exported on ";
    chunk += settings.date;
    chunk += " at ";
    chunk += std::string_view(settings.longTime).substr(0, 5);
    chunk += kLineEnd;
    chunk += R"(Note: "<<<" signals incoming data, ">>>" signals outgoing data)";
    chunk += kLineEnd;
    chunk += kLineEnd;

    // The end is fixed once: entries appended by the capture thread after this are not exported.
    const std::int64_t end = log.entries();
    std::string received;
    std::string transmitted;
    std::int64_t start = 0;
    const bool withTimes = settings.times != ExportTimes::None;
    while (start < end) {
        std::size_t timeWidth = 0;
        if (withTimes) {
            const std::string time = rowTime(settings, start);
            chunk += time;
            chunk += ' ';
            timeWidth = time.size() + 1;
        }
        start = FormatRow(log.data, start, end, kExportCellsPerRow, settings.cellFormat,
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
    ReplaceFile file;
    if (const int error = file.begin(path); error != 0) {
        return {WriteStatus::CannotCreate, error};
    }
    // Every piece but the last is a full chunk of rows; the text grows by a fixed number of bytes
    // per row, so the bytes written tell the entries done.
    const std::int64_t entries = log.entries();
    const std::int64_t textTotal = static_cast<std::int64_t>(
        exportLineBytes(settings) * 2 * ((entries + kExportCellsPerRow - 1) / kExportCellsPerRow));
    std::int64_t written = 0;
    int writeError = 0;
    bool cancelled = false;
    streamLogExport(log, settings, [&](std::string_view piece) {
        const double share =
            textTotal > 0 ? std::min(1.0, static_cast<double>(written) / textTotal) : 0.0;
        if (progress && !progress(static_cast<std::int64_t>(share * entries), entries)) {
            cancelled = true;
            return false;
        }
        writeError = file.write(piece.data(), piece.size());
        written += static_cast<std::int64_t>(piece.size());
        return writeError == 0;
    });
    if (cancelled || (progress && writeError == 0 && !progress(entries, entries))) {
        return {WriteStatus::Cancelled, 0};
    }
    if (writeError != 0) {
        return {WriteStatus::WriteFailed, writeError};
    }
    if (const int error = file.commit(); error != 0) {
        return {WriteStatus::WriteFailed, error};
    }
    return {};
}

} // namespace vexlor
