#pragma once
// The capture log's side table of times: when each run of entries was appended, and when the
// port was opened, closed, lost or reconnected.
//
// Times are microseconds on a monotonic clock since the capture started (CaptureClock); the
// wall-clock time of that start, the origin, turns them into dates. One stamp covers the entries
// from its first entry up to the next stamp's: the writer adds a stamp per append whose time
// differs from the previous stamp's, so appends within the same microsecond share one. A stamp
// takes 8 bytes: a line that delivers every byte in its own read costs 8 bytes per entry, a fast
// one a fraction of a byte.
//
// Like the log, the table never moves: its address space is reserved once and committed in
// steps. One writer (the thread that appends to the log) adds stamps and publishes each with a
// release store of the count; readers take a StampView (acquire loads of the counts) and read
// below those counts without a lock. The writer adds the stamp of an append before it publishes
// the log's new length, so a reader that sees an entry finds its time. Events are a table of
// their own with the same rules; their single writer may be another thread than the stamps'.

#include "capture/log_limits.h"
#include "capture/port_state_event.h"
#include "capture/reserved_memory.h"
#include "serialport/line_event.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace vexlor {

enum class PortEvent : std::uint8_t { Opened = 1, Closed = 2, Lost = 3, Reconnected = 4 };

struct Stamp {
    std::int32_t entry = 0;  // first entry of the run
    std::int64_t micros = 0; // since the capture started
    bool operator==(const Stamp &) const = default;
};

struct StampEvent {
    std::int64_t micros = 0;
    std::int32_t entry = 0; // entries in the log when it happened
    PortEvent kind = PortEvent::Opened;
    bool operator==(const StampEvent &) const = default;
};

// Something that happened on one port's line (line_event.h), stamped like the data. entry is the
// entry it belongs to: a damaged byte's own, else the entry the log was about to take (the event
// shows before it).
struct LineEvent {
    std::int64_t micros = 0;
    std::int32_t entry = 0;
    LineEventKind kind = LineEventKind::Break;
    PortRole role = PortRole::Monitored;
    bool operator==(const LineEvent &) const = default;
};

// The time base of a capture: wall-clock time at the start, monotonic time since.
class CaptureClock {
public:
    CaptureClock(); // starts now
    // Goes on from a capture that started at originWallMicros (a loaded log that captures
    // more): micros() starts at the wall-clock time elapsed since then.
    explicit CaptureClock(std::int64_t originWallMicros);
    std::int64_t originWallMicros() const { return originWallMicros_; } // since 1970-01-01 UTC
    std::int64_t micros() const; // since the start; never goes back

private:
    std::int64_t originWallMicros_ = 0;
    std::int64_t originSteadyMicros_ = 0;
};

// A reader's snapshot of the table. Valid while the owning CaptureStamps lives and is not reset.
class StampView {
public:
    std::int64_t originWallMicros() const { return origin_; }
    std::int32_t stampCount() const { return stampCount_; }
    Stamp stamp(std::int32_t index) const; // 0 <= index < stampCount()
    std::int32_t eventCount() const { return eventCount_; }
    StampEvent event(std::int32_t index) const { return events_[index]; }
    // The line events of one port, oldest first (entries and times never go back).
    std::int32_t lineEventCount(PortRole role) const { return lineCount_[roleIndex(role)]; }
    LineEvent lineEvent(PortRole role, std::int32_t index) const {
        return lineEvents_[roleIndex(role)][index];
    }

    // The time of an entry (of the stamp whose run holds it); none before the first stamp.
    std::optional<std::int64_t> microsOf(std::int32_t entry) const;
    // How long after the previous entry this one came: 0 within a run; none for the first entry
    // or when either time is unknown.
    std::optional<std::int64_t> gapBefore(std::int32_t entry) const;

private:
    friend class CaptureStamps;
    struct Packed {
        std::uint32_t entry;
        std::uint32_t microsLow;
    };
    struct Epoch {
        std::uint32_t firstStamp; // the stamps from here on have this upper half
        std::uint32_t microsHigh;
    };
    const Packed *stamps_ = nullptr;
    const Epoch *epochs_ = nullptr;
    const StampEvent *events_ = nullptr;
    std::int32_t stampCount_ = 0;
    std::int32_t epochCount_ = 0;
    std::int32_t eventCount_ = 0;
    std::int64_t origin_ = 0;
    static constexpr std::size_t roleIndex(PortRole role) { return static_cast<std::size_t>(role); }
    const LineEvent *lineEvents_[2] = {nullptr, nullptr};
    std::int32_t lineCount_[2] = {0, 0};
};

class CaptureStamps {
public:
    // Room for one stamp per entry of the largest log, for maxEvents events, and for
    // maxLineEvents line events per port (a line that damages every byte fills them long before
    // the log is full: the rest of its events are then dropped and counted).
    explicit CaptureStamps(std::int32_t maxStamps = kMaxLogSize / 2,
                           std::int32_t maxEvents = 1 << 16, std::int32_t maxLineEvents = 1 << 20);
    CaptureStamps(const CaptureStamps &) = delete;
    CaptureStamps &operator=(const CaptureStamps &) = delete;

    // --- writer ---
    void setOrigin(std::int64_t wallMicros);
    // The entries from firstEntry on were appended at micros. A time earlier than the last one is
    // taken as the last one; firstEntry not beyond the last stamp's adds nothing. False when the
    // table is full or the system refuses memory: the entries then count as the last stamp's.
    bool noteAppend(std::int32_t firstEntry, std::int64_t micros);
    // False when the event table is full; the event is then dropped.
    bool noteEvent(PortEvent kind, std::int32_t entry, std::int64_t micros);
    // A line event of event.role's port. An entry or time earlier than that port's last is taken
    // as the last. False when its table is full (the event is dropped, and counted) or the
    // system refuses memory. The writer of a port's line events is the writer of the log.
    bool noteLineEvent(LineEvent event);
    // Line events dropped for want of room since the last reset, both ports.
    std::uint64_t droppedLineEvents() const { return droppedLine_.load(std::memory_order_relaxed); }
    // Empties the table (a load replaces the log). Only while no reader holds a view.
    void reset();

    // The stamps the table has room for: 0 when its address space could not be reserved.
    std::int32_t maxStamps() const { return maxStamps_; }

    // --- readers, any thread ---
    StampView view() const;

private:
    using Packed = StampView::Packed;
    using Epoch = StampView::Epoch;
    bool ensure(ReservedMemory &memory, std::size_t bytes);

    ReservedMemory stampMemory_;
    ReservedMemory epochMemory_;
    ReservedMemory eventMemory_;
    ReservedMemory lineMemory_[2];
    std::int32_t maxStamps_;
    std::int32_t maxEpochs_;
    std::int32_t maxEvents_;
    std::int32_t maxLineEvents_[2];
    std::atomic<std::int32_t> stampCount_{0};
    std::atomic<std::int32_t> lineCount_[2] = {0, 0};
    std::atomic<std::uint64_t> droppedLine_{0};
    std::atomic<std::int32_t> epochCount_{0};
    std::atomic<std::int32_t> eventCount_{0};
    std::atomic<std::int64_t> origin_{0};
    // The writer's own copies of what it last published.
    std::int32_t lastEntry_ = -1; // the latest first entry noted, merged or not
    std::int64_t lastMicros_ = 0;
    std::int64_t lastEventMicros_ = 0;
    LineEvent lastLine_[2];
};

} // namespace vexlor
