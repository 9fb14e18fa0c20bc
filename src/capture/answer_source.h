#pragma once
// AnswerSource: what the capture thread asks, right after each read of the monitored port,
// whether those bytes call for an answer, and what it sends when one is due.
//
// The capture layer knows nothing of rules or items: it hands every chunk received on the
// monitored port to received(), in the order read, and sends the bytes takeDue() returns through
// its own send path, so an answer is logged as transmitted like any typed send and never goes
// into the middle of one (serial.h). Bytes we transmit, sent or forwarded, never reach
// received(): an answer cannot answer itself.
//
// Threads: received(), nextDue() and takeDue() are called by the capture thread only, never at
// the same time. What a host reads while the thread runs (hit counts, enable switches) is the
// implementation's to make safe (answer_engine.h does so with atomics).

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace vexlor {

class AnswerSource {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~AnswerSource() = default;
    // Bytes just read from the monitored port; firstEntry is the log entry of the first of them
    // (-1: they were not logged, the log is full). at is when the read returned.
    virtual void received(std::span<const std::uint8_t> bytes, std::int32_t firstEntry,
                          Clock::time_point at) = 0;
    // When the earliest answer waiting is due; Clock::time_point::max() when none waits.
    virtual Clock::time_point nextDue() const = 0;
    // Moves the bytes of the earliest answer due at or before now into out (replacing what it
    // held) and returns true; false, out untouched, when none is due.
    virtual bool takeDue(Clock::time_point now, std::vector<std::uint8_t> &out) = 0;
};

} // namespace vexlor
