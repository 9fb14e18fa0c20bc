#include "decode/capture_decoding.h"

#include <algorithm>

namespace vexlor {

std::int64_t decoderTimeOf(const Frame &frame) {
    return frame.startMicros == Frame::kNoTime ? 0 : frame.startMicros;
}

std::int64_t decoderEndOf(const FrameView &frames) {
    return frames.count() > 0 ? decoderTimeOf(frames.frame(frames.count() - 1)) : 0;
}

CaptureDecoding::CaptureDecoding(std::unique_ptr<Decoder> decoder)
    : decoder_(std::move(decoder))
    , checker_(*decoder_) {}

std::string_view lineDamageOf(const StampView &lines, const Frame &frame, std::int32_t taken[2]) {
    std::string_view damage;
    for (const PortRole role : {PortRole::Monitored, PortRole::Thru}) {
        std::int32_t &i = taken[static_cast<int>(role)];
        for (; i < lines.lineEventCount(role); ++i) {
            const LineEvent event = lines.lineEvent(role, i);
            if (event.entry >= frame.end()) {
                break; // a later frame's
            }
            if (event.entry < frame.first || !damage.empty()) {
                continue;
            }
            switch (event.kind) {
            case LineEventKind::Parity:
                damage = "a byte arrived with a parity error";
                break;
            case LineEventKind::Framing:
                damage = "a byte arrived with a framing error";
                break;
            case LineEventKind::Break:
                damage = "a break came inside it";
                break;
            default:
                break;
            }
        }
    }
    return damage;
}

void CaptureDecoding::update(LogView log, const FrameView &frames, std::int32_t upTo,
                             const StampView *lines) {
    unanswered_.clear();
    const std::int32_t end = std::min(upTo, frames.count());
    for (std::int32_t i = checked(); i < end; ++i) {
        const Frame frame = frames.frame(i);
        bytes_.clear();
        LoggedFrameBytes(log, frame).appendTo(bytes_);
        const std::string_view damage =
            lines != nullptr ? lineDamageOf(*lines, frame, lineTaken_) : std::string_view{};
        checker_.add(FrameBytes{bytes_, !frame.received(), decoderTimeOf(frame)}, damage);
        const std::vector<std::int64_t> &flagged = checker_.newlyUnanswered();
        unanswered_.insert(unanswered_.end(), flagged.begin(), flagged.end());
    }
}

void CaptureDecoding::finish(std::int64_t endUs) {
    checker_.finish(endUs);
    unanswered_ = checker_.newlyUnanswered();
}

void CaptureDecoding::describe(LogView log, const FrameView &frames, std::int32_t index,
                               FrameDescription &out) const {
    const FrameCheck &c = check(index);
    const Frame frame = frames.frame(index);
    std::vector<std::uint8_t> bytes;
    LoggedFrameBytes(log, frame).appendTo(bytes);
    const FrameBytes mine{bytes, !frame.received(), decoderTimeOf(frame)};
    std::vector<std::uint8_t> requestBytes;
    std::optional<FrameBytes> request;
    // Only a response looks back at its peer; a request's peer is the later response.
    if (c.role == FrameRole::Response && c.peer >= 0 && c.peer < index) {
        const Frame asked = frames.frame(static_cast<std::int32_t>(c.peer));
        LoggedFrameBytes(log, asked).appendTo(requestBytes);
        request = FrameBytes{requestBytes, !asked.received(), decoderTimeOf(asked)};
    }
    out = {};
    decoder_->describe(mine, c, request ? &*request : nullptr, out);
}

} // namespace vexlor
