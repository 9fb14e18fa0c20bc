#pragma once
// FrameIndex: the capture log cut into frames by a FrameRule, built as the log grows.
//
// Principles of operation. The log's entries come in chunks: the runs of entries that share a
// time stamp (capture_stamps.h), i.e. what one read of the port delivered. Under the rules that
// look at chunks and gaps a chunk is taken into the index only once it is complete, that is once
// a later stamp exists (a later append within the same microsecond may still join the last
// stamp's run) or once finish() says the log will not grow; delimiters and lengths take the
// bytes as far as they go. Taking entries costs time proportional to their number, so update()
// after each growth of the log costs what the new bytes cost, however long the log is. (A log
// whose table of times filled up adds no stamps, so its last run never completes: chunk and gap
// rules then take it at finish().) Each closed frame takes 24 bytes.
//
// Quiet time. A stamp is the time a read returned, i.e. when the chunk's last byte had arrived.
// The quiet time before a chunk is therefore its stamp, less the time its own bytes took on the
// wire (entries x character time of the line), less the previous chunk's stamp; never below 0.
// Without line timing it is the plain difference of the stamps. A frame's gap is the quiet time
// before its first entry (0 when it begins inside a chunk, e.g. after a delimiter); its start is
// the time of its first entry (the stamp of its chunk), as the export's time column shows it.
//
// Open and closed frames. A frame is closed (final) when it can no longer grow: its delimiter or
// length is complete, or a later entry began another frame. The frame at the log's end stays
// open until then, or until finish(). Readers see closed frames only; the entries from
// FrameView::openFrom() to the log's end belong to the open frame(s) not yet known.
//
// Threads. One writer (a worker thread, or the caller for a log that is read whole) calls update()
// and finish(). Readers on any thread take a view() and read below its count without a lock:
// frames never move and never change once published (release store of the count).

#include "capture/capture_log.h"
#include "capture/capture_stamps.h"
#include "framing/frame_rule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

// One frame of the log: entries first .. first + count - 1, all of one direction.
struct Frame {
    static constexpr std::int64_t kNoTime = INT64_MIN;

    std::int32_t first = 0;             // entry
    std::int32_t count = 0;             // entries (bytes), > 0
    std::uint8_t direction = LogIn;     // LogIn (received) or LogOut (transmitted)
    std::int64_t startMicros = kNoTime; // since the capture started; kNoTime: the log has no times
    std::int64_t gapMicros = kNoTime;   // quiet time before it; kNoTime for the first frame or
                                        // when times are unknown
    std::int32_t end() const { return first + count; }
    bool received() const { return direction == LogIn; }
    bool operator==(const Frame &) const = default;
};

// A frame's bytes in the log: every other byte of the entries.
class LoggedFrameBytes {
public:
    LoggedFrameBytes(LogView log, const Frame &frame)
        : entries_(log.data + 2 * static_cast<std::int64_t>(frame.first))
        , count_(frame.count) {}
    std::int32_t size() const { return count_; }
    std::uint8_t operator[](std::int32_t i) const { return entries_[2 * i + 1]; }
    // Appends the bytes to out; returns out.
    std::vector<std::uint8_t> &appendTo(std::vector<std::uint8_t> &out) const;

private:
    const std::uint8_t *entries_;
    std::int32_t count_;
};

// How the index keeps a frame: 24 bytes instead of 32, since a log can hold tens of millions.
struct StoredFrame {
    std::int64_t startMicros;
    std::int64_t gapMicros;
    std::int32_t first;
    std::uint32_t countAndDirection; // count, with kTransmittedBit for LogOut
    static constexpr std::uint32_t kTransmittedBit = 0x80000000u;
};

// A reader's snapshot of the closed frames.
class FrameView {
public:
    std::int32_t count() const { return count_; }
    Frame frame(std::int32_t index) const; // 0 <= index < count()
    // The first entry not in a closed frame.
    std::int32_t openFrom() const { return count_ > 0 ? frame(count_ - 1).end() : 0; }
    std::int32_t firstOf(std::int32_t index) const; // frame(index).first, cheaper
    // The frame that holds entry (an entry below openFrom()); binary search.
    std::optional<std::int32_t> frameOf(std::int32_t entry) const;

private:
    friend class FrameIndex;
    const StoredFrame *const *blocks_ = nullptr;
    std::int32_t count_ = 0;
};

class FrameIndex {
public:
    // timing: the line's pace for gap=N chars and for the quiet time (see above); none when the
    // line is unknown (gap=N chars then counts 115200 baud 8N1 and the quiet time is the plain
    // difference of the stamps).
    explicit FrameIndex(FrameRule rule, std::optional<LineTiming> timing = std::nullopt);
    ~FrameIndex();
    FrameIndex(const FrameIndex &) = delete;
    FrameIndex &operator=(const FrameIndex &) = delete;

    const FrameRule &rule() const { return rule_; }

    // --- writer ---
    // Takes the complete chunks of log not taken yet. stamps must be taken after log (so that
    // each entry of log has its time). False when memory for the frames ran out: the index then
    // stops where it was.
    bool update(LogView log, const StampView &stamps);
    // The log will not grow: takes the rest and closes the last frame.
    bool finish(LogView log, const StampView &stamps);
    // Entries taken so far (all below it are in closed frames or in the open frame).
    std::int32_t entriesTaken() const { return taken_; }

    // --- readers, any thread ---
    FrameView view() const;

private:
    struct Open {
        Frame frame;
        bool active = false;
    };
    bool take(LogView log, const StampView &stamps, bool final);
    void takeChunk(LogView log, std::int32_t from, std::int32_t to, std::int64_t micros,
                   std::int64_t quietMicros, bool chunkStart);
    void startFrame(std::int32_t entry, std::uint8_t direction, std::int64_t micros,
                    std::int64_t gap);
    void closeFrame();
    bool push(const Frame &frame);
    // LengthField: the entries from .. to - 1 of one direction; quiet is the gap of entry from.
    void takeFieldRun(LogView log, std::int32_t from, std::int32_t to, std::uint8_t direction,
                      std::int64_t micros, std::int64_t quiet, std::int64_t inChunk);
    void pushGarbage();

    FrameRule rule_;
    std::optional<LineTiming> timing_;
    std::int64_t thresholdMicros_ = 0; // gap rules
    double charMicros_ = 0;            // 0 without timing

    // Frames in blocks that never move; the table of blocks has room for every frame the
    // largest log can hold.
    std::unique_ptr<StoredFrame *[]> blocks_;
    std::int32_t blockCount_ = 0;
    std::atomic<std::int32_t> count_{0};
    std::int32_t written_ = 0; // the writer's count, ahead of count_ within an update
    bool failed_ = false;

    Open open_;
    // LengthField: the bytes before the open frame that belong to no frame, waiting until the
    // open frame's length is accepted (they may still grow by its first byte); and that length.
    Open garbage_;
    std::int64_t fieldLength_ = -1; // -1: not known yet
    std::int32_t taken_ = 0;        // entries
    std::int32_t stamp_ = -1;       // the last stamp at or before taken_ (-1: none yet)
    Stamp current_;                 // that stamp
    bool midRun_ = false;           // taken_ lies inside a run that was taken in part
    std::int64_t lastChunkMicros_ = Frame::kNoTime;
};

} // namespace vexlor
