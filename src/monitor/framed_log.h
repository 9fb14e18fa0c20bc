#pragma once
// FramedLog: the log view's rows by frame, kept up to date off the user-interface thread.
//
// Principles of operation. A worker thread owns the writer's side of a FrameIndex: woken by
// wake() (the window's tick saw the log grow) it takes the log as far as it goes, in slices of
// kSliceEntries, so that each wake-up costs what the new bytes cost, and a stop or a new rule
// never waits for more than one slice. After each slice it counts the rows of the frames it
// closed (rowsOfFrame, kFrameCellsPerRow cells a row) into a table of running totals, one per
// kFramesPerBlock frames, and publishes the frames counted with a release store; then it calls
// onProgress (on the worker thread). The table never moves: readers on the user-interface
// thread find a row's frame by a binary search over the blocks and a scan of one block, so a
// page costs the same in a log of a megabyte as in one of a gigabyte.
//
// The entries past the last counted frame (the open frame, and what the worker has not reached
// yet) are shown as rows of a frame in the making: kFrameCellsPerRow entries a row, the first
// taking its time and direction from its first entry.
//
// Decoding (setDecoder): with a decoder the worker also checks each slice's frames with it
// (decoded_log.h) before it publishes them, so a frame the view shows is checked by then; a
// decoder frames even a chunk rule, one frame per captured chunk.
//
// Rules. Chunk without a decoder leaves the view as it is (no worker, active() false). setRule()
// and restart() (the log was emptied or replaced) stop the worker, drop the index and start over.
// finishWhenDone(): the log will not grow (a loaded file), so the worker closes the last frame
// once it has taken everything.
//
// Threads: all calls but the getters passed in come from the user-interface thread. The getters
// are called on the worker thread and must be safe there (a capture log's view() and stamps()).

#include "capture/capture_log.h"
#include "capture/capture_stamps.h"
#include "framing/frame_index.h"
#include "framing/frame_rule.h"
#include "monitor/decoded_log.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vexlor {

class FramedLog {
public:
    using LogSource = std::function<LogView()>;
    using StampSource = std::function<StampView()>;

    static constexpr std::int32_t kFramesPerBlock = 256;
    static constexpr std::int32_t kSliceEntries = 8 << 20;

    FramedLog(LogSource log, StampSource stamps);
    ~FramedLog();
    FramedLog(const FramedLog &) = delete;
    FramedLog &operator=(const FramedLog &) = delete;

    // A new rule (chunk: no frames). timing: the line's pace for character gaps (none: unknown).
    void setRule(const FrameRule &rule, std::optional<LineTiming> timing);
    const FrameRule &rule() const { return rule_; }
    // A decoder for the frames (none: no decoding); restarts the frames like setRule().
    void setDecoder(const std::optional<DecoderChoice> &decoder);
    const std::optional<DecoderChoice> &decoder() const { return decoder_; }
    bool active() const { return rule_.kind != FrameRuleKind::Chunk || decoder_.has_value(); }
    // The log was emptied or replaced: frames from scratch, same rule.
    void restart();
    // The log will not grow: the worker closes the last frame once it has taken all of it.
    void finishWhenDone();
    // The log grew: the worker takes the new entries.
    void wake();
    // Whether the worker has taken every entry of the log as it stood at the last wake().
    bool caughtUp() const;
    // Entries of the log the worker has taken so far (all of them once caughtUp()).
    std::int64_t entriesTaken() const;
    // Called on the worker thread after each slice it took.
    std::function<void()> onProgress;

    // --- readers, user-interface thread ---
    // One row of the view.
    struct Row {
        std::int64_t first = 0;  // entry
        std::int32_t count = 0;  // entries, 0: past the end
        std::int32_t offset = 0; // entries into its frame: > 0 on continuation rows
        Frame frame;             // the frame it belongs to (for a frame in the making: so far)
        bool framed = false;     // false: the frame is still in the making
        std::int64_t number = 0; // the frame's index (the frame in the making: the next one)
    };
    // Rows of a log of entries entries.
    std::int64_t rowCount(std::int64_t entries) const;
    // Rows firstRow .. firstRow + n - 1 into out (n of them; past the end: count 0).
    void rows(std::int64_t firstRow, std::int32_t n, std::int64_t entries, const LogView &log,
              const StampView &stamps, std::vector<Row> &out) const;
    // The row that holds entry (entry < entries).
    std::int64_t rowOfEntry(std::int64_t entry, std::int64_t entries) const;
    // Frames counted so far, and the first entry after them.
    std::int32_t framesCounted() const;
    std::int64_t framedEntries() const;
    // The published frames (all counted ones among them), and their decoding; null without a
    // decoder.
    FrameView frames() const;
    const DecodedLog *decoded() const;

private:
    struct Work; // what a worker shares with this object
    void start();
    void stop();
    static void run(Work &work);
    // Rows before frame index (index <= counted).
    std::int64_t rowsBefore(std::int32_t index, const FrameView &view) const;
    // The frame holding row (a row below the counted frames' rows), and the rows before it.
    std::int32_t frameOfRow(std::int64_t row, std::int32_t counted, const FrameView &view,
                            std::int64_t &before) const;

    LogSource log_;
    StampSource stamps_;
    FrameRule rule_;
    std::optional<LineTiming> timing_;
    std::optional<DecoderChoice> decoder_;
    std::unique_ptr<Work> work_;
    std::thread worker_;
};

} // namespace vexlor
