#pragma once
// Decoder: one protocol's reading of the frames of one capture.
//
// Principles of operation
// - check() is called once per frame, in capture order (frames of both directions interleaved
//   as they were recorded), with the frame's index in that order. It returns the verdict and,
//   for protocols with exchanges, pairs a response with its request. The state a decoder keeps
//   between calls is bounded (a few pending requests), never the capture.
// - takeUnanswered() reports requests whose time-out has passed by a given time; decodeFrames()
//   asks before every frame and at the end, so a capture is judged in one pass.
// - describe() is const and pure: it can be called for any frame at any time (a view paints
//   rows in any order), given the check of that frame and, for a response, its request's bytes.
//   A decoder never keeps a pointer to frame bytes after a call returns.
// - Hostile input is normal input: any bytes, any length give a verdict; nothing reads outside
//   the frame, nothing is allocated by a length read from the frame, and describe() bounds the
//   number of fields it lists.
//
// Not thread-safe: one decoder per reader. describe() alone may be called from several threads
// once checking is over.

#include "decode/decoded_frame.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlor {

class Decoder {
public:
    virtual ~Decoder() = default;

    // The name users select it by ("modbus-rtu").
    virtual std::string_view name() const = 0;

    // Judges frame number index (0, 1, 2 ... in capture order).
    virtual FrameCheck check(std::int64_t index, const FrameBytes &frame) = 0;

    // Appends to indexes the requests whose time-out ran out at or before nowUs, each once, and
    // forgets them. The default has no requests to wait for.
    virtual void takeUnanswered(std::int64_t nowUs, std::vector<std::int64_t> &indexes);

    // Words for one frame: check is what check() returned for it (with its peer set), request
    // the bytes of the request a response answers (nullptr when it has none).
    virtual void describe(const FrameBytes &frame, const FrameCheck &check,
                          const FrameBytes *request, FrameDescription &out) const = 0;
};

// Checks the frames of a capture one by one as they come (a growing capture, or one read whole):
// responses and requests linked both ways, requests flagged that had no answer within the
// time-out. Keeps one FrameCheck per frame; the decoder's own state stays bounded.
class FrameChecker {
public:
    explicit FrameChecker(Decoder &decoder)
        : decoder_(decoder) {}

    // Checks the next frame (index checks().size()) and returns its check. A request it answers
    // gets its peer and response time. lineDamage: what the line did to one of its bytes (a
    // parity or framing error, a break read as a byte), as the capture's line events say, a
    // static text; such a frame is a LineError for that reason, whatever the decoder says.
    const FrameCheck &add(const FrameBytes &frame, std::string_view lineDamage = {});
    void reserve(std::size_t frames) { checks_.reserve(frames); }
    // The capture ends at endUs (see checkFrames).
    void finish(std::int64_t endUs);

    const std::vector<FrameCheck> &checks() const { return checks_; }
    std::vector<FrameCheck> takeChecks() { return std::move(checks_); }
    // The requests flagged unanswered by the last add() or finish(), in order.
    const std::vector<std::int64_t> &newlyUnanswered() const { return unanswered_; }

private:
    void flag(std::int64_t nowUs);

    Decoder &decoder_;
    std::vector<FrameCheck> checks_;
    std::vector<std::int64_t> unanswered_;
};

// Checks all frames of a capture in one pass: responses and requests linked both ways, requests
// flagged that had no answer within the time-out. endUs is the capture's end: a request whose
// time-out runs past it is left unflagged, as its answer may have come after the recording.
std::vector<FrameCheck> checkFrames(Decoder &decoder, std::span<const FrameBytes> frames,
                                    std::int64_t endUs);

} // namespace vexlor
