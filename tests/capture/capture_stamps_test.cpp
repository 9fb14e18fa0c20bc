#include "capture/capture_stamps.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace vexlor {
namespace {

constexpr std::int64_t k2e32 = std::int64_t{1} << 32;

TEST(CaptureStamps, EntriesTakeTheTimeOfTheirRun) {
    CaptureStamps stamps(1000);
    EXPECT_TRUE(stamps.noteAppend(3, 100));   // entries 3, 4
    EXPECT_TRUE(stamps.noteAppend(5, 250));   // 5 to 7
    EXPECT_TRUE(stamps.noteAppend(8, 250));   // the same microsecond: joins the run of 5
    EXPECT_TRUE(stamps.noteAppend(10, 200));  // earlier than the last: taken as 250, joins too
    EXPECT_TRUE(stamps.noteAppend(9, 900));   // not beyond the last stamp's entry: ignored
    EXPECT_TRUE(stamps.noteAppend(12, 1000)); // 12 on
    const StampView view = stamps.view();
    ASSERT_EQ(view.stampCount(), 3);
    EXPECT_EQ(view.stamp(1), (Stamp{5, 250}));

    struct Case {
        std::int32_t entry;
        std::optional<std::int64_t> micros;
        std::optional<std::int64_t> gap;
    };
    const Case cases[] = {
        {0, std::nullopt, std::nullopt}, // before the first stamp: a loaded log without times
        {2, std::nullopt, std::nullopt},
        {3, 100, std::nullopt},
        {4, 100, 0},
        {5, 250, 150},
        {11, 250, 0},
        {12, 1000, 750},
        {500, 1000, 0},
        {-1, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(view.microsOf(c.entry), c.micros) << c.entry;
        EXPECT_EQ(view.gapBefore(c.entry), c.gap) << c.entry;
    }
}

TEST(CaptureStamps, TimesBeyondThirtyTwoBitsKeepTheirValue) {
    CaptureStamps stamps(1000);
    const std::int64_t times[] = {5, k2e32 - 1, k2e32, k2e32 + 7, 3 * k2e32 + 9, 40 * k2e32};
    std::int32_t entry = 0;
    for (const std::int64_t micros : times) {
        ASSERT_TRUE(stamps.noteAppend(entry, micros));
        entry += 2;
    }
    const StampView view = stamps.view();
    ASSERT_EQ(view.stampCount(), 6);
    for (std::int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(view.stamp(i), (Stamp{2 * i, times[i]}));
        EXPECT_EQ(view.microsOf(2 * i + 1), times[i]);
    }
    EXPECT_EQ(view.gapBefore(4), 1);
}

TEST(CaptureStamps, AFullTableRefusesAndItsEntriesKeepTheLastTime) {
    CaptureStamps stamps(2, 2);
    EXPECT_TRUE(stamps.noteAppend(0, 10));
    EXPECT_TRUE(stamps.noteAppend(1, 20));
    EXPECT_FALSE(stamps.noteAppend(2, 30));
    EXPECT_EQ(stamps.view().microsOf(2), 20);

    EXPECT_TRUE(stamps.noteEvent(PortEvent::Opened, 0, 5));
    EXPECT_TRUE(stamps.noteEvent(PortEvent::Lost, 2, 3)); // earlier than the last: taken as 5
    EXPECT_FALSE(stamps.noteEvent(PortEvent::Reconnected, 2, 40));
    const StampView view = stamps.view();
    ASSERT_EQ(view.eventCount(), 2);
    EXPECT_EQ(view.event(0), (StampEvent{5, 0, PortEvent::Opened}));
    EXPECT_EQ(view.event(1), (StampEvent{5, 2, PortEvent::Lost}));
}

TEST(CaptureStamps, GrowsOverManyCommitStepsAndResets) {
    CaptureStamps stamps;
    stamps.setOrigin(1'700'000'000'000'000);
    constexpr std::int32_t kStamps = 100'000; // 800 KB: a dozen commit steps
    for (std::int32_t i = 0; i < kStamps; ++i) {
        ASSERT_TRUE(stamps.noteAppend(3 * i, 87 * std::int64_t{i}));
    }
    StampView view = stamps.view();
    EXPECT_EQ(view.originWallMicros(), 1'700'000'000'000'000);
    ASSERT_EQ(view.stampCount(), kStamps);
    for (std::int32_t entry = 0; entry < 3 * kStamps; entry += 997) {
        EXPECT_EQ(view.microsOf(entry), 87 * std::int64_t{entry / 3});
    }

    stamps.reset();
    view = stamps.view();
    EXPECT_EQ(view.stampCount(), 0);
    EXPECT_EQ(view.originWallMicros(), 0);
    EXPECT_EQ(view.microsOf(0), std::nullopt);
    EXPECT_TRUE(stamps.noteAppend(0, 4)); // a fresh start: no "earlier than the last" left over
    EXPECT_EQ(stamps.view().microsOf(0), 4);
}

TEST(CaptureStamps, ReadersSeeWholeStampsWhileTheWriterAppends) {
    // Times start just below an epoch border, so the readers also see the upper halves change.
    CaptureStamps stamps;
    constexpr std::int32_t kStamps = 200'000;
    const auto timeOf = [](std::int32_t i) { return k2e32 - 50'000 + 3 * std::int64_t{i}; };
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::int32_t i = 0; i < kStamps; ++i) {
            stamps.noteAppend(2 * i, timeOf(i));
            if (i % 1000 == 0) {
                stamps.noteEvent(PortEvent::Opened, 2 * i, timeOf(i));
            }
        }
        done.store(true);
    });
    std::int64_t checks = 0;
    std::int32_t seen = 0;
    while (!done.load() || seen < kStamps) {
        const StampView view = stamps.view();
        ASSERT_GE(view.stampCount(), seen); // counts never go back
        seen = view.stampCount();
        if (seen > 0) {
            const std::int32_t last = seen - 1;
            ASSERT_EQ(view.stamp(last), (Stamp{2 * last, timeOf(last)}));
            ASSERT_EQ(view.microsOf(2 * last + 1), timeOf(last));
            const std::int32_t middle = last / 2;
            ASSERT_EQ(view.microsOf(2 * middle), timeOf(middle));
            ++checks;
        }
        if (view.eventCount() > 0) {
            const std::int32_t last = view.eventCount() - 1;
            ASSERT_EQ(view.event(last).entry, 2000 * last);
        }
    }
    writer.join();
    EXPECT_GT(checks, 0);
    EXPECT_EQ(stamps.view().eventCount(), kStamps / 1000);
}

TEST(CaptureStamps, TheClockStartsNowAndNeverGoesBack) {
    const auto wallNow = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    const CaptureClock clock;
    // Generous bounds: only a clock of the wrong epoch or unit falls outside.
    EXPECT_LT(std::abs(clock.originWallMicros() - wallNow), 60'000'000);
    std::int64_t last = clock.micros();
    EXPECT_GE(last, 0);
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t now = clock.micros();
        ASSERT_GE(now, last);
        last = now;
    }

    // Going on from a capture that started an hour ago: the times continue from an hour.
    const CaptureClock later(clock.originWallMicros() - 3'600'000'000);
    EXPECT_EQ(later.originWallMicros(), clock.originWallMicros() - 3'600'000'000);
    EXPECT_GE(later.micros(), 3'600'000'000);
    EXPECT_LT(later.micros(), 3'660'000'000);
    // An origin in the future (the wall clock was set back) starts at 0.
    EXPECT_GE(CaptureClock(clock.originWallMicros() + 3'600'000'000).micros(), 0);
    EXPECT_LT(CaptureClock(clock.originWallMicros() + 3'600'000'000).micros(), 60'000'000);
}

} // namespace
} // namespace vexlor
