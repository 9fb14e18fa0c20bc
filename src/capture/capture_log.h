#pragma once
// The capture log: one contiguous sequence of two-byte entries (direction tag, data byte).
//
// Storage never moves. The address space for the largest log is reserved once and committed in
// steps of kLogStep bytes as the log grows, so a pointer into the log stays valid for the life of
// the CaptureLog and readers need no lock:
// - one writer at a time (the capture loop, or the host while the loop is quiescent) stores the
//   bytes of its entries, then publishes the new length with a release store (append(),
//   setLength());
// - a reader takes a view() (acquire load of the length) and reads only bytes below its length.
//   Those bytes never change again.
//
// The largest log is what could be reserved: when the address space for the requested size
// cannot be had (a limit on address space, a 32-bit process), the reservation is halved (in whole
// steps) until it succeeds, down to one step. maxSize() is the size obtained and reduced() says
// whether it is less than was asked for.
//
// A CaptureLog needs no thread. The capture loop owns one; a tool that only reads a session file
// owns a bare one sized for the file (capacityFor()).

#include "capture/log_sink.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vexlor {

inline constexpr std::uint8_t LogIn = 1;        // received on the monitored port
inline constexpr std::uint8_t LogOut = 2;       // transmitted on the monitored port
inline constexpr std::int32_t kLogStep = 64000; // bytes added by each growth
// The largest log: the greatest multiple of the step that a signed 32-bit length can count.
inline constexpr std::int32_t kMaxLogSize = (INT32_MAX / kLogStep) * kLogStep;

// A reader's snapshot: the storage and the length read once. Valid while the owner lives.
struct LogView {
    const std::uint8_t *data = nullptr;
    std::int32_t length = 0; // bytes, always even
    std::int32_t entries() const { return length / 2; }
};

class ReservedMemory;

class CaptureLog final : public LogSink {
public:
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

    // Bytes committed: a multiple of kLogStep. Changes only by the writer's grow().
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
    // Writer only: publishes length (even, <= size()) with a release store.
    void setLength(std::int32_t length) override;

    // Writer only. Appends count entries (tag, bytes[i]), as many as fit: room for the whole
    // chunk is made first (growing as needed), then each entry is published as soon as it is
    // stored. Returns the number of entries appended; less than count only at the cap or when
    // memory runs out. Everything that records traffic goes through here.
    int append(std::uint8_t tag, const std::uint8_t *bytes, int count);

    // Writer only: grows until at least bytes are free; false when that cannot be had.
    bool reserveFree(std::int32_t bytes);

    // True once an append could not store every entry it was given (the largest log reached,
    // or the system refused more memory): from then on traffic goes unrecorded. setLength()
    // clears it. Any thread.
    bool full() const { return full_.load(std::memory_order_acquire); }

private:
    std::int32_t requested_;
    std::int32_t maxSize_;
    std::unique_ptr<ReservedMemory> memory_;
    std::uint8_t *data_ = nullptr;
    std::atomic<std::int32_t> size_{0};
    std::atomic<std::int32_t> length_{0};
    std::atomic<bool> full_{false};
};

} // namespace vexlor
