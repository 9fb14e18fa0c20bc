#pragma once
// CaptureDecoding: a decoder run over the frames of a capture log (frame_index.h), as they close.
//
// Principles of operation. update() checks the closed frames it has not seen yet, in order, so a
// growing capture costs what its new frames cost and a log read whole is checked in one call. The
// check of each frame is kept (one FrameCheck per frame); a request's check changes later, when
// its response comes (peer, response time) or its time-out runs out (unanswered), which is why a
// live reader is told the requests that newly ran out. finish() says the capture has ended: the
// requests still waiting whose time-out ran out before the end are flagged. Words (summary,
// fields) are made on demand by describe(), for any checked frame.
//
// Frame times are the index's (microseconds since the capture started); a log without times
// gives every frame the time 0, so that no request runs out by time, only by the next request.
//
// One writer calls update() and finish(); describe() is const and may run on other threads once
// checking is over.

#include "capture/capture_log.h"
#include "capture/capture_stamps.h"
#include "decode/decoder.h"
#include "framing/frame_index.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace vexlor {

class CaptureDecoding {
public:
    explicit CaptureDecoding(std::unique_ptr<Decoder> decoder);

    const Decoder &decoder() const { return *decoder_; }

    // Checks frames checked() .. frames.count() - 1 of log, or only those below upTo. lines: the
    // capture's line events, if any: a frame holding a byte that arrived damaged (a parity or
    // framing error, a break) is a LineError.
    void update(LogView log, const FrameView &frames, std::int32_t upTo = INT32_MAX,
                const StampView *lines = nullptr);
    // The capture ended at endUs (since its start).
    void finish(std::int64_t endUs);

    std::int32_t checked() const { return static_cast<std::int32_t>(checker_.checks().size()); }
    // The check of frame index (below checked()).
    const FrameCheck &check(std::int32_t index) const {
        return checker_.checks()[static_cast<std::size_t>(index)];
    }
    // The requests the last update() or finish() found unanswered (frame indexes, in order).
    const std::vector<std::int64_t> &newlyUnanswered() const { return unanswered_; }

    // The summary and fields of frame index (below checked()).
    void describe(LogView log, const FrameView &frames, std::int32_t index,
                  FrameDescription &out) const;

private:
    std::unique_ptr<Decoder> decoder_;
    FrameChecker checker_;
    std::vector<std::int64_t> unanswered_;
    std::vector<std::uint8_t> bytes_;    // the frame being checked, out of the log's entries
    std::int32_t lineTaken_[2] = {0, 0}; // per port: the line events before the frames checked
};

// The damage the line events of lines (from *taken on, per port, which advances past the events
// before frame's end) say one of frame's bytes took, or empty.
std::string_view lineDamageOf(const StampView &lines, const Frame &frame, std::int32_t taken[2]);

// A frame's time for the decoders: its start, 0 when the log has no times.
std::int64_t decoderTimeOf(const Frame &frame);

// The time of the capture's end for finish(): the last frame's start, 0 without frames or times.
std::int64_t decoderEndOf(const FrameView &frames);

} // namespace vexlor
