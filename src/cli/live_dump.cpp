#include "cli/live_dump.h"

#include <ostream>
#include <string>

#include "convert/time_text.h"
#include "sessionfile/export_date_time.h"

namespace vexlor::cli {

namespace {
constexpr int kBytesPerLine = 16;
constexpr char kHexDigits[] = "0123456789ABCDEF";
} // namespace

std::string LiveDump::timeText(const StampView &stamps, std::optional<std::int64_t> micros) {
    if (!micros) {
        return std::string(times_ == ExportTimes::Absolute ? 26 : 16, ' ');
    }
    if (times_ == ExportTimes::Relative) {
        return relativeTimeText(*micros);
    }
    // Looked up once and kept, so all lines share one offset even if the clocks change during the
    // capture.
    if (!utcOffset_) {
        utcOffset_ = utcOffsetSecondsAt(stamps.originWallMicros());
    }
    return absoluteTimeText(stamps.originWallMicros(), *micros, *utcOffset_);
}

void LiveDump::markers(const StampView &stamps, std::int32_t before, std::string &text) {
    LineEvent event;
    while (events_.next(stamps, before, event)) {
        if (times_ != ExportTimes::None) {
            text += timeText(stamps, event.micros);
            text += ' ';
        }
        text += lineMarkerText(event);
        text += '\n';
    }
}

void LiveDump::finish(const LogView &view, const StampView &stamps) {
    if (frames_) {
        frames_->finish(view, stamps);
        return;
    }
    print(view, stamps);
}

void LiveDump::print(const LogView &view, const StampView &stamps) {
    std::string text;
    if (frames_) {
        markers(stamps, -1, text);
        out_ << text;
        frames_->print(view, stamps);
        return;
    }
    const std::int32_t end = view.entries();
    const bool timed = times_ != ExportTimes::None;
    std::int32_t i = printed_;
    while (i < end) {
        markers(stamps, i + 1, text);
        // A line ends where the next event belongs.
        std::int32_t lineEnd = end;
        {
            LineEventWalk ahead = events_;
            LineEvent event;
            if (ahead.next(stamps, end, event)) {
                lineEnd = event.entry;
            }
        }
        const bool received = view.data[2 * i] == LogIn;
        const std::optional<std::int64_t> at = timed ? stamps.microsOf(i) : std::nullopt;
        if (timed) {
            text += timeText(stamps, at);
            text += ' ';
        }
        text += received ? "<<<" : ">>>";
        for (int n = 0;
             n < kBytesPerLine && i < lineEnd && (view.data[2 * i] == LogIn) == received &&
             (n == 0 || !timed || stamps.microsOf(i) == at);
             ++n, ++i) {
            const std::uint8_t byte = view.data[2 * i + 1];
            text += ' ';
            text += kHexDigits[byte >> 4];
            text += kHexDigits[byte & 0x0F];
        }
        text += '\n';
    }
    markers(stamps, end + 1, text); // those after the last entry so far
    printed_ = end;
    if (!text.empty()) {
        out_ << text << std::flush;
    }
}

} // namespace vexlor::cli
