#include "cli/frame_dump.h"

#include <ostream>
#include <string>

#include "cli/decode_lines.h"
#include "framing/frame_rows.h"
#include "sessionfile/export_date_time.h"

namespace vexlor::cli {

FrameDump::FrameDump(std::ostream &out, const FrameRule &rule, const LineTiming &timing,
                     ExportTimes times, std::optional<DecoderChoice> decoder)
    : out_(out)
    , index_(rule, timing)
    , times_(times) {
    if (decoder) {
        decoding_ = std::make_unique<CaptureDecoding>(makeChosenDecoder(*decoder));
    }
}

void FrameDump::print(const LogView &view, const StampView &stamps) {
    index_.update(view, stamps);
    if (decoding_) {
        printDecoded(view, stamps, false);
    } else {
        printClosed(view, stamps);
    }
}

void FrameDump::finish(const LogView &view, const StampView &stamps) {
    index_.finish(view, stamps);
    if (decoding_) {
        printDecoded(view, stamps, true);
    } else {
        printClosed(view, stamps);
    }
}

void FrameDump::printDecoded(const LogView &view, const StampView &stamps, bool final) {
    const FrameView frames = index_.view();
    std::string text;
    FrameDescription description;
    const auto line = [&](std::int32_t i) {
        decoding_->describe(view, frames, i, description);
        text += decodeTextLine(frames.frame(i), decoding_->check(i), description);
        text += '\n';
    };
    const auto lateRequests = [&] {
        for (const std::int64_t request : decoding_->newlyUnanswered()) {
            if (request < printed_) {
                line(static_cast<std::int32_t>(request));
            }
        }
    };
    // Frame by frame, so that a request that runs out before a frame is told before it.
    for (; printed_ < frames.count(); ++printed_) {
        decoding_->update(view, frames, printed_ + 1, &stamps);
        lateRequests();
        line(printed_);
    }
    if (final) {
        decoding_->finish(decoderEndOf(frames));
        lateRequests();
    }
    out_ << text << std::flush;
}

void FrameDump::printClosed(const LogView &view, const StampView &stamps) {
    const FrameView frames = index_.view();
    // Returning here also keeps the origin time from being read before there is a frame to print.
    if (frames.count() <= printed_) {
        return;
    }
    const bool absolute = times_ == ExportTimes::Absolute;
    // Looked up once and kept, so that all rows of a dump use the same offset even if the local
    // clock changes during the capture.
    if (absolute && !utcOffset_) {
        utcOffset_ = utcOffsetSecondsAt(stamps.originWallMicros());
    }
    const FrameRowLook look{CellFormat::Hex, false, absolute, stamps.originWallMicros(),
                            utcOffset_.value_or(0)};
    std::string text;
    std::string received;
    std::string transmitted;
    for (; printed_ < frames.count(); ++printed_) {
        const Frame frame = frames.frame(printed_);
        for (std::int32_t r = 0; r < rowsOfFrame(frame); ++r) {
            formatFrameRow(view, frame, frameRow(frame, r), look, text, received, transmitted);
            // text holds the earlier rows as well, but the trim cannot reach into them: it stops
            // at the newline that ends the previous row.
            text.erase(text.find_last_not_of(' ') + 1); // the blank cells after a short row
            text += '\n';
        }
    }
    out_ << text << std::flush;
}

} // namespace vexlor::cli
