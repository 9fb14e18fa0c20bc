#include "cli/frame_dump.h"

#include <ostream>
#include <string>

#include "framing/frame_rows.h"
#include "sessionfile/export_date_time.h"

namespace vexlor::cli {

FrameDump::FrameDump(std::ostream &out, const FrameRule &rule, const LineTiming &timing,
                     ExportTimes times)
    : out_(out)
    , index_(rule, timing)
    , times_(times) {}

void FrameDump::print(const LogView &view, const StampView &stamps) {
    index_.update(view, stamps);
    printClosed(view, stamps);
}

void FrameDump::finish(const LogView &view, const StampView &stamps) {
    index_.finish(view, stamps);
    printClosed(view, stamps);
}

void FrameDump::printClosed(const LogView &view, const StampView &stamps) {
    const FrameView frames = index_.view();
    if (frames.count() <= printed_) {
        return;
    }
    const bool absolute = times_ == ExportTimes::Absolute;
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
            text.erase(text.find_last_not_of(' ') + 1); // the blank cells after a short row
            text += '\n';
        }
    }
    out_ << text << std::flush;
}

} // namespace vexlor::cli
