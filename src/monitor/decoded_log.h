#pragma once
// DecodedLog: a decoder's reading of the frames of the log view (framed_log.h), kept up to date
// off the user-interface thread.
//
// Principles of operation. The frame worker of a FramedLog that has a decoder calls update()
// after each slice of frames it counted: the frames not checked yet are checked in batches of
// kBatchFrames under a lock, so each growth of the log costs what its new frames cost and a
// reader never waits for more than one batch. finish() says the log will not grow (its last
// requests may then be flagged unanswered). Words (summary, fields) are made on demand, for the
// few frames a page or the detail pane shows.
//
// Bad frames (a verdict other than ok, or a request left unanswered) are kept as a sorted list
// of frame indexes beside the checks, so that "next bad frame" costs a binary search however
// long the log is. A request flagged unanswered later is put into its place in that list.
//
// Threads: update() and finish() on the frame worker; the readers on any thread (the lock is
// held for one batch at most).

#include "decode/capture_decoding.h"
#include "decode/decoder_choice.h"
#include "framing/frame_index.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vexlor {

class DecodedLog {
public:
    static constexpr std::int32_t kBatchFrames = 16384;

    explicit DecodedLog(const DecoderChoice &choice);

    const DecoderChoice &choice() const { return choice_; }

    // --- writer (the frame worker) ---
    // Checks the frames of frames below upTo not checked yet.
    void update(LogView log, const FrameView &frames, std::int32_t upTo);
    // The log will not grow: frames is all of it.
    void finish(const FrameView &frames);

    // --- readers ---
    std::int32_t checked() const;
    // The check of frame index; none when it is not checked yet.
    std::optional<FrameCheck> check(std::int32_t index) const;
    // The summary and fields of a checked frame (false: not checked yet).
    bool describe(LogView log, const FrameView &frames, std::int32_t index,
                  FrameDescription &out) const;
    // The first bad frame after from (forward) or before it (backward); from may be -1 (before
    // the first) or checked() (after the last). None when there is no such frame.
    std::optional<std::int32_t> nextBad(std::int32_t from, bool forward) const;
    std::int32_t badCount() const;

private:
    void noteBad(std::int32_t from, std::int32_t to);

    DecoderChoice choice_;
    mutable std::mutex mutex_;
    CaptureDecoding decoding_;      // under mutex_
    std::vector<std::int32_t> bad_; // under mutex_, sorted
};

// What the log view's tooltip adds for frame index: "Frame 12: <summary>" and, on a line of its
// own, its verdict (verdict_text.h); empty while the frame is not checked.
std::string frameTipText(const DecodedLog &decoded, LogView log, const FrameView &frames,
                         std::int32_t index);

} // namespace vexlor
