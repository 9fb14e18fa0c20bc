#pragma once
// The capture log: one contiguous sequence of two-byte entries (direction tag, data byte).
//
// Storage never moves. The address space for the largest log is reserved once and the log grows
// in steps of kLogStep bytes, so a pointer into the log stays valid for the life of the
// CaptureLog and readers need no lock:
// - one writer at a time (the capture loop, or the host while the loop is quiescent) stores the
//   bytes of its entries, then publishes the new length with a release store (append() once per
//   chunk, setLength());
// - a reader takes a view() (acquire load of the length) and reads only bytes below its length.
//   Those bytes never change again.
//
// Growth and memory. size() counts the steps the log has grown by: it is what the user is shown
// as the log's committed size, and it moves in kLogStep bytes whatever the system is asked for.
// Underneath, memory is made usable ahead of it in steps that grow with the log (a quarter of
// the log, at most kMaxCommitAhead), so a long capture asks the system a few dozen times instead
// of once per step. Memory made usable but not yet written costs address space, not memory.
// When the larger step is refused, the exact step is tried before grow() gives up.
//
// The largest log is what could be reserved: when the address space for the requested size
// cannot be had (a limit on address space, a 32-bit process), the reservation is halved (in whole
// steps) until it succeeds, down to one step. maxSize() is the size obtained and reduced() says
// whether it is less than was asked for. While the log and its times are reserved, kKeepFree
// bytes of address space are held back and released afterwards: the threads a capture starts
// (each with its stack) and the heap still need room when the limit is tight.
//
// Times. The log keeps a CaptureStamps (capture_stamps.h) beside it: append() notes the time of
// each chunk on the capture clock before it publishes the chunk's entries, so a reader that sees
// an entry finds its time in stamps(). The clock starts at the first startClock() or append after
// the log was emptied; a log whose stored times were restored goes on from their origin. Port
// events are noted by whoever writes the log at the time (noteEvent). The table has room for one
// stamp per entry of the largest log; when that much address space cannot be had it is halved
// like the log's, and stampsReduced() says so (a slow line may then run out of stamps: later
// entries take the last time), stampsAvailable() false when none could be had at all.
//
// A CaptureLog needs no thread. The capture loop owns one; a tool that only reads a session file
// owns a bare one sized for the file (capacityFor()).

#include "capture/capture_stamps.h"
#include "capture/log_limits.h"
#include "capture/log_sink.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace vexlor {

// A reader's snapshot: the storage and the length read once. Valid while the owner lives.
struct LogView {
    const std::uint8_t *data = nullptr;
    std::int32_t length = 0; // bytes, always even
    std::int32_t entries() const { return length / 2; }
};

class ReservedMemory;

class CaptureLog final : public LogSink {
public:
    // Address space held back while the log and its times are reserved (see above).
    static constexpr std::size_t kKeepFree = std::size_t{64} << 20;
    // The largest step by which memory is made usable ahead of the log (a multiple of kLogStep).
    static constexpr std::int32_t kMaxCommitAhead = 256 * kLogStep;

    // Reserves room for maxSize bytes (rounded down to a multiple of kLogStep, at least one step
    // and at most kMaxLogSize; less if the reservation has to fall back) and commits the first
    // step. If even that fails, size() is 0 and nothing is ever appended.
    explicit CaptureLog(std::int32_t maxSize = kMaxLogSize);
    ~CaptureLog() override;
    CaptureLog(const CaptureLog &) = delete;
    CaptureLog &operator=(const CaptureLog &) = delete;

    // The largest size that holds a loaded log of length bytes with the loader's spare (see
    // loadSession): the reservation a reader of one file needs, never more than kMaxLogSize.
    static std::int32_t capacityFor(std::int64_t length);

    std::int32_t maxSize() const { return maxSize_; }
    bool reduced() const { return maxSize_ < requested_; }

    // Bytes the log has grown to (see above): a multiple of kLogStep. Changes only by the
    // writer's grow().
    std::int32_t size() const override { return size_.load(std::memory_order_acquire); }
    // Bytes in use (acquire): readers may read below it.
    std::int32_t length() const { return length_.load(std::memory_order_acquire); }
    LogView view() const { return LogView{data_, length()}; }

    // Writer only. Adds kLogStep bytes of room without moving or copying anything; false (and
    // nothing changed) at maxSize() or when the system refuses the memory.
    bool grow() override;
    // Writer only: the storage, for a loader that then publishes with setLength().
    std::uint8_t *data() override { return data_; }
    const std::uint8_t *data() const { return data_; }
    // Writer only: publishes length (even, <= size()) with a release store. A new length is a new
    // log (cleared or loaded): the times are emptied and the clock stops until the next start.
    void setLength(std::int32_t length) override;

    // Writer only. Appends count entries (tag, bytes[i]), as many as fit: room for the whole
    // chunk is made first (growing as needed), the chunk's time is noted, the entries are stored
    // and then published together by one release store. Returns the number of entries appended;
    // less than count only at the cap or when memory runs out. Everything that records traffic
    // goes through here.
    int append(std::uint8_t tag, const std::uint8_t *bytes, int count);

    // Writer only: grows until at least bytes are free; false when that cannot be had.
    bool reserveFree(std::int32_t bytes);

    // True once an append could not store every entry it was given (the largest log reached,
    // or the system refused more memory): from then on traffic goes unrecorded. setLength()
    // clears it. Any thread.
    bool full() const { return full_.load(std::memory_order_acquire); }

    // --- times ---
    // Writer only: starts the capture clock unless it runs; its origin is the stored one when
    // times were restored, else now. append() and noteEvent() start it too.
    void startClock();
    // Writer only: the port event happened now, after the entries appended so far.
    void noteEvent(PortEvent kind);
    // Writer only: a line event of one port, at the log's entry entry (-1: the entry the log takes
    // next), stamped on the capture clock.
    void noteLineEvent(LineEventKind kind, PortRole role, std::int32_t entry = -1);
    // Readers, any thread: the times noted so far (see capture_stamps.h).
    StampView stamps() const { return stamps_->view(); }
    // Writer only: the table, for a loader that restores stored times after setLength().
    CaptureStamps &stampTable() { return *stamps_; }
    const CaptureStamps &stampTable() const { return *stamps_; }
    // Whether times are recorded at all, and whether the table has less than one stamp per entry
    // of the largest log (see above).
    bool stampsAvailable() const { return stamps_->maxStamps() > 0; }
    bool stampsReduced() const { return stamps_->maxStamps() < maxSize_ / 2; }

    // Memory the system has been asked for so far (bytes, at least size()): what the steps
    // ahead cost, for tests and measurements. Writer only.
    std::size_t usableBytes() const;
    // How many times the system has been asked for more of it. Writer only.
    int commitCalls() const { return commitCalls_; }

private:
    std::int32_t requested_;
    std::int32_t maxSize_;
    std::unique_ptr<ReservedMemory> memory_;
    std::uint8_t *data_ = nullptr;
    std::atomic<std::int32_t> size_{0};
    std::atomic<std::int32_t> length_{0};
    std::atomic<bool> full_{false};
    std::unique_ptr<CaptureStamps> stamps_;
    std::optional<CaptureClock> clock_; // the writer's; empty until the capture starts
    int commitCalls_ = 0;
};

} // namespace vexlor
