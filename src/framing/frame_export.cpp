/*
 * Turns a log and its frames into text held in one growing buffer, which is passed to a write
 * callback whenever it is full. Row layout comes from frame_rows.h, so the code here only adds the
 * heading, the rule line and the line ends. The file export runs the same streaming function
 * inside writeWholeFile, so both give the same text.
 */
#include "framing/frame_export.h"

#include "framing/frame_rows.h"
#include "sessionfile/replace_file.h"

namespace vexlor {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kChunkBytes = 256 * 1024; // few large writes

} // namespace

std::string frameExportRuleLine(const FrameRule &rule, const LineTiming &timing) {
    std::string line = "Frames: " + frameRuleText(rule);
    if (const auto threshold = gapThresholdMicros(rule, timing)) {
        line += " (quiet " + std::to_string(*threshold) + " us)";
    }
    line += "; columns: start, gap before (ms), direction, length; \"+N\" rows go on at byte N";
    return line;
}

bool streamFrameExport(LogView log, const FrameView &frames, const std::string &ruleLine,
                       const ExportSettings &settings,
                       const std::function<bool(std::string_view)> &write,
                       const FrameRowNote &note) {
    std::string chunk;
    chunk.reserve(kChunkBytes + 512);
    appendExportHeading(settings, chunk);
    chunk += ruleLine;
    chunk += kLineEnd;
    chunk += kLineEnd;

    const FrameRowLook look{settings.cellFormat, settings.showAscii,
                            settings.times == ExportTimes::Absolute,
                            settings.stamps.originWallMicros(), settings.utcOffsetSeconds};
    std::string received;
    std::string transmitted;
    for (std::int32_t f = 0; f < frames.count(); ++f) {
        const Frame frame = frames.frame(f);
        // Frames lie in entry order, so the first one that ends beyond the log also rules out
        // those after it. Stopping before its rows are formatted keeps reads inside the log.
        if (frame.end() > log.entries()) {
            break; // an index over a longer log than this view
        }
        const std::int32_t rows = rowsOfFrame(frame);
        for (std::int32_t r = 0; r < rows; ++r) {
            formatFrameRow(log, frame, frameRow(frame, r), look, chunk, received, transmitted);
            // The note receives the whole buffer, earlier rows included, so it must only append.
            // It runs before the line end is added, which keeps its words on the row.
            if (r == 0 && note) {
                note(f, chunk);
            }
            chunk += kLineEnd;
        }
        // Checked between frames, so a long frame can take the buffer well past kChunkBytes.
        if (chunk.size() >= kChunkBytes) {
            if (!write(chunk)) {
                return false;
            }
            chunk.clear();
        }
    }
    // The buffer is empty here only when the last frame triggered a write.
    return chunk.empty() || write(chunk);
}

WriteResult exportFramesToFile(const std::string &path, LogView log, const FrameView &frames,
                               const std::string &ruleLine, const ExportSettings &settings,
                               const FrameRowNote &note) {
    return writeWholeFile(path, [&](const PieceWriter &write) {
        return streamFrameExport(log, frames, ruleLine, settings, write, note);
    });
}

} // namespace vexlor
