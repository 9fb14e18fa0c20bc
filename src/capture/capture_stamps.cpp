#include "capture/capture_stamps.h"

#include <algorithm>
#include <chrono>

// Why a stamp is 8 bytes and not 16.
//
// A stamp needs an entry index (below 2^30) and a time in microseconds, which outgrows 32 bits
// after 71 minutes of capture. Storing the time's upper half with every stamp would double the
// table for a value that changes once an hour, so the upper halves live in a second, tiny table
// of epochs: each names the first stamp from which on the upper half holds. A lookup finds the
// stamp by binary search, then its epoch by a second one. The writer publishes an epoch before
// the first stamp that needs it, so a reader that sees a stamp also sees its epoch.

namespace vexlor {
namespace {

// Bytes committed at a time: 8192 stamps, or 4096 events.
constexpr std::size_t kCommitStep = 64 * 1024;
// Epochs of 2^32 microseconds (71 minutes) each: room for nine years of capture.
constexpr std::int32_t kMaxEpochs = 1 << 16;

std::int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CaptureClock::CaptureClock()
    : originWallMicros_(std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count())
    , originSteadyMicros_(steadyMicros()) {}

CaptureClock::CaptureClock(std::int64_t originWallMicros)
    : CaptureClock() {
    // Shift the monotonic start back by the wall-clock time since the origin; a wall clock set
    // back since then gives 0, never a negative time.
    const std::int64_t since = std::max<std::int64_t>(originWallMicros_ - originWallMicros, 0);
    originWallMicros_ = originWallMicros;
    originSteadyMicros_ -= since;
}

std::int64_t CaptureClock::micros() const {
    return steadyMicros() - originSteadyMicros_;
}

Stamp StampView::stamp(std::int32_t index) const {
    // The epoch of a stamp: the last one whose first stamp is not beyond it.
    const Epoch *epoch =
        std::upper_bound(epochs_, epochs_ + epochCount_, static_cast<std::uint32_t>(index),
                         [](std::uint32_t at, const Epoch &e) { return at < e.firstStamp; });
    const std::uint64_t high = epoch == epochs_ ? 0 : (epoch - 1)->microsHigh;
    return {static_cast<std::int32_t>(stamps_[index].entry),
            static_cast<std::int64_t>(high << 32 | stamps_[index].microsLow)};
}

std::optional<std::int64_t> StampView::microsOf(std::int32_t entry) const {
    if (entry < 0) {
        return std::nullopt;
    }
    const Packed *after =
        std::upper_bound(stamps_, stamps_ + stampCount_, static_cast<std::uint32_t>(entry),
                         [](std::uint32_t at, const Packed &s) { return at < s.entry; });
    if (after == stamps_) {
        return std::nullopt;
    }
    return stamp(static_cast<std::int32_t>(after - 1 - stamps_)).micros;
}

std::optional<std::int64_t> StampView::gapBefore(std::int32_t entry) const {
    if (entry <= 0) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> now = microsOf(entry);
    const std::optional<std::int64_t> before = microsOf(entry - 1);
    if (!now || !before) {
        return std::nullopt;
    }
    return *now - *before;
}

CaptureStamps::CaptureStamps(std::int32_t maxStamps, std::int32_t maxEvents,
                             std::int32_t maxLineEvents)
    : stampMemory_(static_cast<std::size_t>(std::max(maxStamps, 0)) * sizeof(Packed))
    , epochMemory_(kMaxEpochs * sizeof(Epoch))
    , eventMemory_(static_cast<std::size_t>(std::max(maxEvents, 0)) * sizeof(StampEvent))
    , lineMemory_{ReservedMemory(static_cast<std::size_t>(std::max(maxLineEvents, 0)) *
                                 sizeof(LineEvent)),
                  ReservedMemory(static_cast<std::size_t>(std::max(maxLineEvents, 0)) *
                                 sizeof(LineEvent))}
    , maxStamps_(stampMemory_.base() != nullptr ? std::max(maxStamps, 0) : 0)
    , maxEpochs_(epochMemory_.base() != nullptr ? kMaxEpochs : 0)
    , maxEvents_(eventMemory_.base() != nullptr ? std::max(maxEvents, 0) : 0)
    , maxLineEvents_{lineMemory_[0].base() != nullptr ? std::max(maxLineEvents, 0) : 0,
                     lineMemory_[1].base() != nullptr ? std::max(maxLineEvents, 0) : 0} {}

bool CaptureStamps::ensure(ReservedMemory &memory, std::size_t bytes) {
    if (bytes <= memory.committed()) {
        return true;
    }
    const std::size_t step = std::min(memory.capacity(), memory.committed() + kCommitStep);
    return memory.commit(std::max(step, bytes));
}

void CaptureStamps::setOrigin(std::int64_t wallMicros) {
    origin_.store(wallMicros, std::memory_order_release);
}

bool CaptureStamps::noteAppend(std::int32_t firstEntry, std::int64_t micros) {
    const std::int32_t count = stampCount_.load(std::memory_order_relaxed);
    if (firstEntry <= lastEntry_) {
        return true;
    }
    micros = std::max({micros, lastMicros_, std::int64_t{0}});
    if (count > 0 && micros == lastMicros_) {
        lastEntry_ = firstEntry; // the same microsecond: the last stamp's run takes these in
        return true;
    }
    if (count >= maxStamps_ || !ensure(stampMemory_, (count + std::size_t{1}) * sizeof(Packed))) {
        return false;
    }
    const auto high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(micros) >> 32);
    const std::int32_t epochs = epochCount_.load(std::memory_order_relaxed);
    const auto *epochBase = reinterpret_cast<Epoch *>(epochMemory_.base());
    if (epochs == 0 ? high != 0 : epochBase[epochs - 1].microsHigh != high) {
        if (epochs >= maxEpochs_ ||
            !ensure(epochMemory_, (epochs + std::size_t{1}) * sizeof(Epoch))) {
            return false;
        }
        reinterpret_cast<Epoch *>(epochMemory_.base())[epochs] = {static_cast<std::uint32_t>(count),
                                                                  high};
        epochCount_.store(epochs + 1, std::memory_order_release);
    }
    reinterpret_cast<Packed *>(stampMemory_.base())[count] = {
        static_cast<std::uint32_t>(firstEntry), static_cast<std::uint32_t>(micros)};
    stampCount_.store(count + 1, std::memory_order_release);
    lastEntry_ = firstEntry;
    lastMicros_ = micros;
    return true;
}

bool CaptureStamps::noteEvent(PortEvent kind, std::int32_t entry, std::int64_t micros) {
    const std::int32_t count = eventCount_.load(std::memory_order_relaxed);
    if (count >= maxEvents_ ||
        !ensure(eventMemory_, (count + std::size_t{1}) * sizeof(StampEvent))) {
        return false;
    }
    micros = std::max({micros, lastEventMicros_, std::int64_t{0}});
    reinterpret_cast<StampEvent *>(eventMemory_.base())[count] = {micros, std::max(entry, 0), kind};
    eventCount_.store(count + 1, std::memory_order_release);
    lastEventMicros_ = micros;
    return true;
}

bool CaptureStamps::noteLineEvent(LineEvent event) {
    const std::size_t i = StampView::roleIndex(event.role);
    const std::int32_t count = lineCount_[i].load(std::memory_order_relaxed);
    if (count >= maxLineEvents_[i] ||
        !ensure(lineMemory_[i], (count + std::size_t{1}) * sizeof(LineEvent))) {
        droppedLine_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    event.micros = std::max({event.micros, lastLine_[i].micros, std::int64_t{0}});
    event.entry = std::max({event.entry, lastLine_[i].entry, std::int32_t{0}});
    reinterpret_cast<LineEvent *>(lineMemory_[i].base())[count] = event;
    lineCount_[i].store(count + 1, std::memory_order_release);
    lastLine_[i] = event;
    return true;
}

void CaptureStamps::reset() {
    for (std::size_t i = 0; i < 2; ++i) {
        lineCount_[i].store(0, std::memory_order_relaxed);
        lastLine_[i] = {};
    }
    droppedLine_.store(0, std::memory_order_relaxed);
    stampCount_.store(0, std::memory_order_relaxed);
    epochCount_.store(0, std::memory_order_relaxed);
    eventCount_.store(0, std::memory_order_relaxed);
    origin_.store(0, std::memory_order_relaxed);
    lastEntry_ = -1;
    lastMicros_ = 0;
    lastEventMicros_ = 0;
}

StampView CaptureStamps::view() const {
    StampView view;
    // Stamps first: an epoch is published before the stamps that need it.
    view.stampCount_ = stampCount_.load(std::memory_order_acquire);
    view.epochCount_ = epochCount_.load(std::memory_order_acquire);
    view.eventCount_ = eventCount_.load(std::memory_order_acquire);
    view.origin_ = origin_.load(std::memory_order_acquire);
    view.stamps_ = reinterpret_cast<const StampView::Packed *>(stampMemory_.base());
    view.epochs_ = reinterpret_cast<const StampView::Epoch *>(epochMemory_.base());
    view.events_ = reinterpret_cast<const StampEvent *>(eventMemory_.base());
    for (std::size_t i = 0; i < 2; ++i) {
        view.lineCount_[i] = lineCount_[i].load(std::memory_order_acquire);
        view.lineEvents_[i] = reinterpret_cast<const LineEvent *>(lineMemory_[i].base());
    }
    return view;
}

} // namespace vexlor
