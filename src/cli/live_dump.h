#pragma once
// --dump: prints the capture log's new entries as they arrive, one line per run of entries of
// the same direction (at most 16 a line): "<<< " for received, ">>> " for transmitted, then the
// bytes in upper-case hexadecimal. Reads the log only through views, so capture runs on.
//
// With times (--timestamps) each line starts with the time of its first entry and a space, as
// the export writes it (absolute local time, or relative to the capture start), and a line also
// ends where a chunk with another time begins: every byte of a line arrived at the time it shows.
//
// Line events (line_markers.h) get a line of their own, "— CTS off —" (with its time when the
// lines have times): among the entries where they belong, the entries' line ending there; with
// frames as they are seen, between the frames' lines.
//
// With frames (--frames, or --decode) the lines are those of FrameDump instead.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>

#include "capture/capture_log.h"
#include "capture/line_markers.h"
#include "cli/frame_dump.h"
#include "sessionfile/log_export.h"

namespace vexlor::cli {

class LiveDump {
public:
    explicit LiveDump(std::ostream &out, ExportTimes times = ExportTimes::None)
        : out_(out)
        , times_(times) {}
    LiveDump(std::ostream &out, ExportTimes times, const FrameRule &frames,
             const LineTiming &timing, std::optional<DecoderChoice> decoder = std::nullopt)
        : out_(out)
        , times_(times)
        , frames_(std::make_unique<FrameDump>(out, frames, timing, times, std::move(decoder))) {}

    // Prints the entries of view not printed before, then flushes. stamps: the log's times,
    // taken after view (so that every entry of view has its time); used only with times.
    void print(const LogView &view, const StampView &stamps = {});
    // The capture has ended: prints the rest (with frames, the last frame too).
    void finish(const LogView &view, const StampView &stamps = {});

    std::int32_t entriesPrinted() const { return printed_; }

private:
    std::string timeText(const StampView &stamps, std::optional<std::int64_t> micros);
    // Appends the lines of the events that belong before entry `before` (-1: all there are).
    void markers(const StampView &stamps, std::int32_t before, std::string &text);

    std::ostream &out_;
    ExportTimes times_;
    std::optional<std::int32_t> utcOffset_; // found once the capture has started
    std::int32_t printed_ = 0;              // entries
    std::unique_ptr<FrameDump> frames_;
    LineEventWalk events_;
};

} // namespace vexlor::cli
