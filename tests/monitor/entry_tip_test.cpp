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

// In rows by frame the last line names the entry's frame with what is known of it.
TEST(EntryTip, EndsWithTheFrameInRowsByFrame) {
    struct Case {
        FrameFacts frame;
        const char *line;
    };
    const Case cases[] = {
        {{57, LogIn, 21, 1234567, 1250, false},
         "Frame 57, received, 21 bytes, started +0:00:01.234567, gap before it 1.250 ms"},
        {{0, LogOut, 1, 0, std::nullopt, false},
         "Frame 0, transmitted, 1 byte, started +0:00:00.000000"},
        {{3, LogIn, 8, std::nullopt, std::nullopt, false},
         "Frame 3, received, 8 bytes"}, // no times
        {{58, LogIn, 4, 2000000, std::nullopt, true},
         "Frame 58 (still open), received, 4 bytes so far, started +0:00:02.000000"},
    };
    for (const Case &c : cases) {
        EntryFacts facts;
        facts.entry = 9;
        facts.tag = LogIn;
        facts.frame = c.frame;
        EXPECT_EQ(entryTipText(facts), std::string("Entry 9, received\n") + c.line);
    }
}

} // namespace
} // namespace vexlor
