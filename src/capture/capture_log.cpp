#include "capture/capture_log.h"

#include "capture/reserved_memory.h"

#include <algorithm>

namespace vexlor {

namespace {

std::int32_t clampMaxSize(std::int32_t requested) {
    std::int32_t size = std::min(requested, kMaxLogSize) / kLogStep * kLogStep;
    return std::max(size, kLogStep);
}

// The spare a loaded log keeps free for the capture loop (see loadSession).
constexpr std::int64_t kLoadSpare = 257;

} // namespace

CaptureLog::CaptureLog(std::int32_t maxSize)
    : requested_(clampMaxSize(maxSize))
    , maxSize_(requested_) {
    // Halving in whole steps: a process without room for 2 GB of address space still gets the
    // largest log it can have instead of none.
    for (;;) {
        memory_ = std::make_unique<ReservedMemory>(static_cast<std::size_t>(maxSize_));
        if (memory_->base() != nullptr || maxSize_ == kLogStep) {
            break;
        }
        maxSize_ = std::max(maxSize_ / 2 / kLogStep * kLogStep, kLogStep);
    }
    data_ = memory_->base();
    // The first step; if even this fails the owner still works, it just records nothing.
    grow();
}

CaptureLog::~CaptureLog() = default;

std::int32_t CaptureLog::capacityFor(std::int64_t length) {
    const std::int64_t needed = std::max<std::int64_t>(length, 0) + kLoadSpare;
    const std::int64_t steps = (needed + kLogStep - 1) / kLogStep;
    return static_cast<std::int32_t>(std::min<std::int64_t>(steps * kLogStep, kMaxLogSize));
}

bool CaptureLog::grow() {
    if (data_ == nullptr) {
        return false;
    }
    const std::int32_t size = size_.load(std::memory_order_relaxed);
    if (size > maxSize_ - kLogStep) {
        return false;
    }
    const std::int32_t grown = size + kLogStep;
    if (!memory_->commit(static_cast<std::size_t>(grown))) {
        return false;
    }
    size_.store(grown, std::memory_order_release);
    return true;
}

void CaptureLog::setLength(std::int32_t length) {
    // Release: a reader that sees the new length sees the bytes below it.
    length_.store(length, std::memory_order_release);
    // A new length (a cleared or loaded log) starts afresh; the next append that does not fit
    // says full again.
    full_.store(false, std::memory_order_release);
}

bool CaptureLog::reserveFree(std::int32_t bytes) {
    // Only the writer changes the length and the size, so neither moves under us here.
    while (size_.load(std::memory_order_relaxed) - length_.load(std::memory_order_relaxed) <
           bytes) {
        if (!grow()) {
            return false;
        }
    }
    return true;
}

int CaptureLog::append(std::uint8_t tag, const std::uint8_t *bytes, int count) {
    if (count <= 0) {
        return 0;
    }
    // Room for the whole chunk first (one growth attempt at most when memory runs out); then
    // whatever fits is appended entry by entry.
    reserveFree(2 * count);
    // The writer is the only one to change the length: it is read once, and the loop below only
    // stores (each entry still published by its own release store).
    const std::int32_t size = size_.load(std::memory_order_relaxed);
    std::int32_t len = length_.load(std::memory_order_relaxed);
    const int fits = std::min(count, (size - len) / 2);
    for (int i = 0; i < fits; ++i) {
        data_[len] = tag;
        data_[len + 1] = bytes[i];
        len += 2;
        length_.store(len, std::memory_order_release);
    }
    if (fits < count) {
        full_.store(true, std::memory_order_release);
    }
    return fits;
}

} // namespace vexlor
