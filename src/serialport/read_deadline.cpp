/*
 * Turns time-out settings into points on the steady clock, and those points back into wait lengths
 * for a blocking call. A ReadDeadline combines a fixed total deadline with a gap deadline that
 * arriving bytes move forward, and waitMs() reports whichever comes first.
 */
#include "serialport/read_deadline.h"

#include <algorithm>

namespace vexlor {

namespace {

constexpr long long kLongestWaitMs = 1000LL * 60 * 60;

} // namespace

Deadline Deadline::after(std::uint64_t ms) {
    Deadline d;
    d.limited_ = true;
    d.at_ = Clock::now() + std::chrono::milliseconds(ms);
    return d;
}

int Deadline::waitMs() const {
    return vexlor::waitMs(*this, unlimited());
}

int waitMs(const Deadline &a, const Deadline &b) {
    const Deadline *earlier = nullptr;
    for (const Deadline *d : {&a, &b}) {
        if (d->limited() && (earlier == nullptr || d->at() < earlier->at())) {
            earlier = d;
        }
    }
    if (earlier == nullptr) {
        return -1;
    }
    const auto left = earlier->at() - Deadline::Clock::now();
    // A passed deadline must give 0, since a negative result would mean waiting without limit.
    if (left <= Deadline::Clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, kLongestWaitMs));
}

ReadDeadline::ReadDeadline(const Timeouts &timeouts, int maxBytes)
    : interval_(timeouts.readInterval)
    , immediate_(timeouts.readInterval == 0xFFFFFFFFu && timeouts.readTotalMultiplier == 0 &&
                 timeouts.readTotalConstant == 0) {
    // With constant 50, multiplier 2 and 100 bytes the total is 250 ms. The 64-bit product keeps
    // large counts from wrapping at 32 bits.
    const std::uint64_t total =
        timeouts.readTotalConstant +
        static_cast<std::uint64_t>(std::max(maxBytes, 0)) * timeouts.readTotalMultiplier;
    // Immediate reads need their own branch because a total of 0 otherwise means no deadline.
    total_ = immediate_  ? Deadline::after(0)
             : total > 0 ? Deadline::after(total)
                         : Deadline::unlimited();
}

void ReadDeadline::bytesArrived() {
    if (interval_ > 0 && !immediate_) {
        gap_ = Deadline::after(interval_);
    }
}

Deadline writeDeadline(const Timeouts &timeouts, int count) {
    const std::uint64_t total =
        timeouts.writeTotalConstant +
        static_cast<std::uint64_t>(std::max(count, 0)) * timeouts.writeTotalMultiplier;
    return total > 0 ? Deadline::after(total) : Deadline::unlimited();
}

} // namespace vexlor
