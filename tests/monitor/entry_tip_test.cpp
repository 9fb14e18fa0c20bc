// A cell's tooltip: its entry, direction, time and the gap before it.

#include "capture/capture_log.h"
#include "monitor/entry_tip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vexlor {
namespace {

// 2026-12-16 09:30:05.123456 UTC, in microseconds since 1970.
constexpr std::int64_t kMorning = 1797413405123456;
constexpr std::int64_t kHour = 3600;

TEST(EntryTip, SaysWhatIsKnown) {
    EntryFacts facts;
    facts.entry = 1234;
    facts.tag = LogIn;
    EXPECT_EQ(entryTipText(facts), "Entry 1234, received");
    facts.tag = LogOut;
    EXPECT_EQ(entryTipText(facts), "Entry 1234, transmitted");

    facts.originWallMicros = kMorning - 1000000; // a second before the entry
    facts.micros = 1000000;
    facts.utcOffsetSeconds = kHour;
    EXPECT_EQ(entryTipText(facts),
              "Entry 1234, transmitted\n2026-12-16 10:30:05.123456 (+0:00:01.000000)");
    facts.gap = 1250;
    EXPECT_EQ(entryTipText(facts), "Entry 1234, transmitted\n2026-12-16 10:30:05.123456 "
                                   "(+0:00:01.000000)\nGap before it: 1.250 ms");
}

} // namespace
} // namespace vexlor
