#include "sessionfile/log_export.h"

#include "convert/format_row.h"
#include "sessionfile/replace_file.h"

namespace vexlor {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Text is collected up to about this many bytes before it is handed on: few large writes.
constexpr std::size_t kChunkBytes = 256 * 1024;

} // namespace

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
    while (start < end) {
        start = FormatRow(log.data, start, end, kExportCellsPerRow, settings.cellFormat,
                          settings.showAscii, received, transmitted);
        chunk += ">>> ";
        chunk += transmitted;
        chunk += kLineEnd;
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

WriteResult exportLogToFile(const std::string &path, LogView log, const ExportSettings &settings) {
    ReplaceFile file;
    if (const int error = file.begin(path); error != 0) {
        return {WriteStatus::CannotCreate, error};
    }
    int writeError = 0;
    streamLogExport(log, settings, [&](std::string_view piece) {
        writeError = file.write(piece.data(), piece.size());
        return writeError == 0;
    });
    if (writeError != 0) {
        return {WriteStatus::WriteFailed, writeError};
    }
    if (const int error = file.commit(); error != 0) {
        return {WriteStatus::WriteFailed, error};
    }
    return {};
}

} // namespace vexlor
