#pragma once
// When a timed read or write gives up: the arithmetic of the Timeouts rules (serial_port.h),
// shared by every backend so that a local port, a Windows port and a remote port end their
// reads at the same moments. Platform-free; the backends turn waitMs() into their own wait
// (poll(), WaitForSingleObject()).
//
// Principles of operation
// - A Deadline is a point on the steady clock, or none ("unlimited").
// - A read of n bytes has two: the total one, readTotalConstant + n * readTotalMultiplier ms
//   from the start (none when that is 0), and the interval one, readInterval ms after the last
//   byte arrived (none until the first byte, and none when readInterval is 0). The read ends
//   when n bytes are there or either has passed.
// - The one special value: readInterval 0xFFFFFFFF with both totals 0 returns at once with
//   whatever has arrived. Its total deadline is the start itself and bytes arm nothing.
// - A write of m bytes gives up writeTotalConstant + m * writeTotalMultiplier ms after its start
//   (none when that is 0).

#include "serialport/serial_port.h"

#include <chrono>
#include <cstdint>

namespace vexlor {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    static Deadline unlimited() { return Deadline(); }
    static Deadline after(std::uint64_t ms);

    bool limited() const { return limited_; }
    bool passed() const { return limited_ && Clock::now() >= at_; }
    Clock::time_point at() const { return at_; }

    // Milliseconds until this deadline, rounded up so that a wait that times out has really
    // reached it, and at most an hour (a caller looks again then); -1 for none.
    int waitMs() const;

private:
    bool limited_ = false;
    Clock::time_point at_{};
};

// Milliseconds until the earlier of a and b, as Deadline::waitMs(); -1 when neither has one.
int waitMs(const Deadline &a, const Deadline &b);

// The two deadlines of one read, from its start.
class ReadDeadline {
public:
    ReadDeadline(const Timeouts &timeouts, int maxBytes);

    // Bytes arrived now: the interval deadline starts again.
    void bytesArrived();
    // Either deadline has passed: the read returns what it has.
    bool passed() const { return total_.passed() || gap_.passed(); }
    // Milliseconds until the earlier deadline; -1 for none.
    int waitMs() const { return vexlor::waitMs(total_, gap_); }

private:
    Deadline total_;
    Deadline gap_; // unlimited until the first byte
    std::uint32_t interval_ = 0;
    bool immediate_ = false;
};

// The deadline of a write of count bytes from now.
Deadline writeDeadline(const Timeouts &timeouts, int count);

} // namespace vexlor
