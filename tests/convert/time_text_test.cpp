// The times every view of the log writes: the log view's time column and tooltips, the
// export's and the tool's date and time.

#include "convert/time_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vexlor {
namespace {

// 2026-12-16 09:30:05.123456 UTC, in microseconds since 1970.
constexpr std::int64_t kMorning = 1797413405123456;
// In seconds, the unit of the offset; where it is added to a wall time, which is in microseconds,
// it needs the factor 1000000.
constexpr std::int64_t kHour = 3600;

// The offset is added before the time is split into day and clock, so 09:30 at ten hours west
// falls on the day before. Fractions are cut, not rounded, and times before 1970 round down: -1 is
// the last microsecond of 1969, not a negative clock.
TEST(TimeText, ClockAndDateInLocalTime) {
    const struct {
        std::int64_t wall;
        std::int64_t offset; // seconds east of UTC
        const char *clock;
        const char *date;
    } cases[] = {
        {kMorning, 0, "09:30:05.123", "2026-12-16 09:30:05.123456"},
        {kMorning, 2 * kHour, "11:30:05.123", "2026-12-16 11:30:05.123456"},
        {kMorning, -10 * kHour, "23:30:05.123", "2026-12-15 23:30:05.123456"}, // the day before
        {kMorning + 15 * kHour * 1000000, 0, "00:30:05.123", "2026-12-17 00:30:05.123456"},
        {0, 0, "00:00:00.000", "1970-01-01 00:00:00.000000"},
        {-1, 0, "23:59:59.999", "1969-12-31 23:59:59.999999"},              // before 1970
        {951782400000000, 0, "00:00:00.000", "2000-02-29 00:00:00.000000"}, // a leap day
    };
    for (const auto &c : cases) {
        std::string clock;
        clockText(c.wall, c.offset, clock);
        EXPECT_EQ(clock, c.clock) << c.date;
        EXPECT_EQ(clock.size(), static_cast<std::size_t>(kClockColumns));
        EXPECT_EQ(absoluteTimeText(c.wall, c.offset), c.date);
    }
}

// The column text is padded on the left to a fixed width and cut to milliseconds, so 999 still
// shows .000. From 1000 hours on it grows wider instead of losing digits. The duration picks its
// unit by size: 1250 is given in ms, 3250000 in s, and 3723456789, which is 3723 s and a fraction,
// as 1:02:03.456789.
TEST(TimeText, ElapsedTimesAndDurations) {
    const struct {
        std::int64_t micros;
        const char *column; // right-aligned
        const char *exact;
        const char *duration;
    } cases[] = {
        {0, "  +0:00:00.000", "+0:00:00.000000", "0 \u00B5s"},
        {999, "  +0:00:00.000", "+0:00:00.000999", "999 \u00B5s"},
        {1250, "  +0:00:00.001", "+0:00:00.001250", "1.250 ms"},
        {3250000, "  +0:00:03.250", "+0:00:03.250000", "3.250000 s"},
        {3723456789, "  +1:02:03.456", "+1:02:03.456789", "1:02:03.456789"},
        {3599999999999, "+999:59:59.999", "+999:59:59.999999", "999:59:59.999999"},
        {3600000000000, "+1000:00:00.000", "+1000:00:00.000000", "1000:00:00.000000"},
    };
    for (const auto &c : cases) {
        std::string column;
        elapsedText(c.micros, column);
        EXPECT_EQ(column, c.column) << c.micros;
        EXPECT_EQ(elapsedTextMicros(c.micros), c.exact) << c.micros;
        EXPECT_EQ(durationText(c.micros), c.duration) << c.micros;
    }
    std::string column;
    // The shortest time has to fill the whole column, or the log's times would not line up.
    elapsedText(0, column);
    EXPECT_EQ(column.size(), static_cast<std::size_t>(kElapsedColumns));
    // A negative duration is shown as zero, without a sign.
    EXPECT_EQ(durationText(-5), "0 \u00B5s");
}

} // namespace
} // namespace vexlor
