#pragma once
// The bytes accepted for one port and not yet taken by it: a bounded ring, filled by the capture
// loop from the other side and emptied as the port takes them. Used by the loop's thread only.
//
// Storage is allocated on first use, so a window that never forwards (no thru port, no sends
// held off) never pays for it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace vexlor {

// The bound per direction: a host that stops reading for seconds at full speed of a fast
// adapter still loses nothing.
inline constexpr std::size_t kForwardBufferBytes = 1u << 20;

class ForwardBuffer {
public:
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

    void pop(std::size_t n) {
        n = std::min(n, size_);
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

private:
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

} // namespace vexlor
