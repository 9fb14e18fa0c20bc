// The time-out rules as deadlines, at the moment a read or write starts: which limits exist and
// which of them applies first. (What a port does with them is tested through the ports.)

#include "serialport/read_deadline.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vexlor {
namespace {

constexpr int kNone = -1;
constexpr int kSlack = 10000;

TEST(ReadDeadline, LimitsAtTheStartAndAfterBytes) {
    const struct {
        const char *name;
        Timeouts timeouts;
        int maxBytes;
        int atStart;    // the wait before any byte: kNone, or its greatest value in ms
        int afterBytes; // the same once bytes have arrived
    } cases[] = {
        {"all zero waits for the count", {0, 0, 0, 0, 0}, 16, kNone, kNone},
        {"immediate returns at once", {0xFFFFFFFFu, 0, 0, 0, 0}, 16, 0, 0},
        {"interval alone starts with the first byte", {50, 0, 0, 0, 0}, 16, kNone, 50},
        {"total is constant plus count times multiplier", {0, 20, 100, 0, 0}, 16, 420, 420},
        {"the earlier of interval and total", {50, 20, 100, 0, 0}, 16, 420, 50},
        {"interval infinite with a total is no special value",
         {0xFFFFFFFFu, 0, 300, 0, 0},
         1,
         300,
         300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReadDeadline deadline(c.timeouts, c.maxBytes);
        const auto check = [](int got, int limit) {
            if (limit == kNone) {
                EXPECT_EQ(got, kNone);
            } else {
                // Counted down from the limit since the deadline was taken (limits are long,
                // so that a slow machine stays far inside the 10 s allowed for that).
                EXPECT_LE(got, limit);
                EXPECT_GE(got, std::max(limit - kSlack, 0));
            }
        };
        check(deadline.waitMs(), c.atStart);
        EXPECT_EQ(deadline.passed(), c.atStart == 0);
        deadline.bytesArrived();
        check(deadline.waitMs(), c.afterBytes);
        EXPECT_EQ(deadline.passed(), c.afterBytes == 0);
    }
}

TEST(ReadDeadline, WriteLimitIsConstantPlusCountTimesMultiplier) {
    EXPECT_EQ(writeDeadline(Timeouts{0, 0, 0, 0, 0}, 100).waitMs(), kNone);
    const int ms = writeDeadline(Timeouts{0, 0, 0, 20000, 100000}, 10).waitMs();
    EXPECT_LE(ms, 300000);
    EXPECT_GE(ms, 300000 - kSlack);
}

} // namespace
} // namespace vexlor
