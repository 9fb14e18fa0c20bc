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

// The smallest stamp table worth having: below this a reduced table is as good as none.
constexpr std::int32_t kMinStamps = 8192;

// A table with one stamp per entry of a log of maxSize bytes, or the largest half, quarter, ...
// of it that the address space allows; a table without room for stamps when not even the
// smallest one fits.
std::unique_ptr<CaptureStamps> reserveStamps(std::int32_t maxSize) {
    std::int32_t stamps = maxSize / 2;
    for (;;) {
        auto table = std::make_unique<CaptureStamps>(stamps);
        if (table->maxStamps() > 0 || stamps <= kMinStamps) {
            return table;
        }
        stamps = std::max(stamps / 2, kMinStamps);
    }
}

} // namespace

CaptureLog::CaptureLog(std::int32_t maxSize)
    : requested_(clampMaxSize(maxSize))
    , maxSize_(requested_) {
    // Held while the log and its times take their share, released when this constructor ends.
    // Without it they would take all there is, and the capture thread that comes next could not
    // have its stack. Where not even this much can be had, there is nothing to keep.
    const ReservedMemory keepFree(kKeepFree);
    // Halving in whole steps: a process without room for 2 GB of address space still gets the
    // largest log it can have instead of none. The log comes first, the times take what is left;
    // when nothing is left for them, the log gives up half its room: a log without times is
    // worse than a smaller one with them.
    for (;;) {
        memory_ = std::make_unique<ReservedMemory>(static_cast<std::size_t>(maxSize_));
        if (memory_->base() != nullptr) {
            stamps_ = reserveStamps(maxSize_);
            if (stamps_->maxStamps() > 0 || maxSize_ == kLogStep) {
                break;
            }
            stamps_.reset();
            memory_.reset();
        } else if (maxSize_ == kLogStep) {
            stamps_ = reserveStamps(maxSize_);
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

std::size_t CaptureLog::usableBytes() const {
    return memory_ ? memory_->committed() : 0;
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
    if (memory_->committed() < static_cast<std::size_t>(grown)) {
        // Ahead by a quarter of the log (in whole steps, at least one, at most kMaxCommitAhead),
        // never past the reservation; the exact step when the system refuses that much.
        const std::int32_t ahead =
            std::clamp(grown / 4 / kLogStep * kLogStep, kLogStep, kMaxCommitAhead);
        const std::int32_t target = std::min(grown - kLogStep + ahead, maxSize_);
        ++commitCalls_;
        if (!memory_->commit(static_cast<std::size_t>(std::max(target, grown)))) {
            ++commitCalls_;
            if (target == grown || !memory_->commit(static_cast<std::size_t>(grown))) {
                return false;
            }
        }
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
    // Its times, if it has any, are the loader's to restore; the clock starts again with the
    // next capture, from their origin if they bring one.
    stamps_->reset();
    clock_.reset();
}

void CaptureLog::startClock() {
    if (clock_) {
        return;
    }
    const std::int64_t origin = stamps_->view().originWallMicros();
    if (origin != 0) {
        clock_.emplace(origin);
    } else {
        clock_.emplace();
        stamps_->setOrigin(clock_->originWallMicros());
    }
}

void CaptureLog::noteEvent(PortEvent kind) {
    startClock();
    stamps_->noteEvent(kind, length() / 2, clock_->micros());
}

void CaptureLog::noteLineEvent(LineEventKind kind, PortRole role, std::int32_t entry) {
    startClock();
    stamps_->noteLineEvent({clock_->micros(), entry < 0 ? length() / 2 : entry, kind, role});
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
    // whatever fits is appended.
    reserveFree(2 * count);
    // The writer is the only one to change the length: it is read once.
    const std::int32_t size = size_.load(std::memory_order_relaxed);
    const std::int32_t len = length_.load(std::memory_order_relaxed);
    const int fits = std::min(count, (size - len) / 2);
    if (fits <= 0) {
        full_.store(true, std::memory_order_release);
        return 0;
    }
    // Before the entries are published: a reader that sees one finds its time. A table that is
    // full leaves these entries with the last time it holds.
    startClock();
    stamps_->noteAppend(len / 2, clock_->micros());
    // Plain stores into memory no reader looks at yet (it lies beyond the published length), so
    // the compiler is free to interleave tags and bytes a vector at a time; one release store
    // then publishes the whole chunk.
    std::uint8_t *out = data_ + len;
    for (int i = 0; i < fits; ++i) {
        out[2 * i] = tag;
        out[2 * i + 1] = bytes[i];
    }
    length_.store(len + 2 * fits, std::memory_order_release);
    if (fits < count) {
        full_.store(true, std::memory_order_release);
    }
    return fits;
}

} // namespace vexlor
