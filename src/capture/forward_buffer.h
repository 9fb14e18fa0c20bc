#pragma once
// The bytes accepted for one port and not yet taken by it: a bounded ring, filled by the capture
// loop from the other side and emptied as the port takes them. Used by the loop's thread only.
//
// Storage is allocated on first use, so a window that never forwards (no thru port, no sends
// held off) never pays for it.
//
// How full it gets is the loop's choice (capture_loop.cpp): while the port takes bytes, its
// source is read only as long as less than kForwardGateBytes wait here, so a link that runs flat
// out holds a few KB in the monitor, not the whole ring; only a port that has taken nothing for
// kForwardStallMs (a host that stopped reading) lets the ring fill, so that the other side is
// still read and recorded and loses nothing. stalledFor() tells the two apart.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace vexlor {

// The bound per direction: a host that stops reading for seconds at full speed of a fast
// adapter still loses nothing.
inline constexpr std::size_t kForwardBufferBytes = 1u << 20;
// What may wait for a port that is taking bytes before its source is read again: two reads'
// worth, so that the next read is under way while the port takes the last one.
inline constexpr std::size_t kForwardGateBytes = 8192;
// A port that takes nothing for this long while bytes wait for it has stopped (ms): longer than
// a busy machine keeps a reader off the processor, short enough that a fast adapter's line does
// not overrun the kernel's buffers meanwhile.
inline constexpr int kForwardStallMs = 250;
// Closing the ports: how long the bytes still waiting here may take to go out (ms). A port that
// takes nothing for kForwardStallMs gives up sooner; what is left is counted as undelivered, so
// that the user is told rather than shown a log of bytes that never left.
inline constexpr int kCloseHandOverMs = 1000;

class ForwardBuffer {
public:
    using Clock = std::chrono::steady_clock;

    explicit ForwardBuffer(std::size_t capacity = kForwardBufferBytes)
        : capacity_(capacity) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t room() const { return capacity_ - size_; }

    // Appends as many bytes as fit, in order; returns how many that was.
    std::size_t push(std::span<const std::uint8_t> bytes) {
        const std::size_t n = std::min(bytes.size(), room());
        if (n == 0) {
            return 0;
        }
        if (!data_) {
            data_ = std::make_unique<std::uint8_t[]>(capacity_);
        }
        if (size_ == 0) {
            takenAt_ = Clock::now(); // the port's wait starts with its first byte
        }
        const std::size_t tail = (head_ + size_) % capacity_;
        const std::size_t first = std::min(n, capacity_ - tail);
        std::memcpy(data_.get() + tail, bytes.data(), first);
        std::memcpy(data_.get(), bytes.data() + first, n - first);
        size_ += n;
        return n;
    }

    // The oldest bytes, as one contiguous run (the rest follows after pop()).
    std::span<const std::uint8_t> front() const {
        return {data_.get() + head_, std::min(size_, capacity_ - head_)};
    }

    // The port took n bytes (n > 0 counts as progress).
    void pop(std::size_t n) {
        n = std::min(n, size_);
        if (n > 0) {
            takenAt_ = Clock::now();
        }
        head_ = (head_ + n) % capacity_;
        size_ -= n;
        if (size_ == 0) {
            head_ = 0;
        }
    }

    void clear() {
        head_ = 0;
        size_ = 0;
    }

    // Whether bytes have been waiting at least `wait` without the port taking any of them, as
    // seen at now; false when empty.
    bool stalledFor(Clock::duration wait, Clock::time_point now) const {
        return size_ > 0 && now - takenAt_ >= wait;
    }
    // When that will be the case if the port takes nothing meanwhile (only while not empty).
    Clock::time_point stallsAt(Clock::duration wait) const { return takenAt_ + wait; }

private:
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    Clock::time_point takenAt_{}; // the port's last progress, or the first byte after empty
};

} // namespace vexlor
