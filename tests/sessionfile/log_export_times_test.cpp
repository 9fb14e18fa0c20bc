/*
 * Checks how exported log text carries capture times, first in whole exports and then in single
 * formatted times. The fixture holds one log and one set of stamps; its tests export the log with
 * different settings and compare line by line, using the export without times as the expected
 * text. The tests below them call the formatting functions directly with values at calendar, sign
 * and integer limits. Widths matter as much as digits, because lines without a time are padded to
 * match.
 */
#include "sessionfile/log_export.h"

#include "support/session_test_files.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vexlor {
namespace {

// 2024-06-11 12:05:33 UTC, in microseconds since 1970.
constexpr std::int64_t kOrigin = 1'718'107'533'000'000;

// The lines of an export text, line ends removed.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    // Each line, the last included, must close with \r\n, since at moves on to end + 2. For
    // "a\r\n\r\n" the loop yields "a" and then an empty string, with at going 0, 3, 5.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

class LogExportTimes : public ::testing::Test {
protected:
    LogExportTimes() {
        stamps_.setOrigin(kOrigin);
        stamps_.noteAppend(0, 1'500'000);        // row 1: entries 0 to 15
        stamps_.noteAppend(10, 2'000'000);       // inside row 1: not shown
        stamps_.noteAppend(16, 3'723'000'007);   // row 2: entries 16 to 31
        stamps_.noteAppend(40, 360'000'000'000); // row 3, 100 hours in
    }
    ExportSettings settings(ExportTimes times) const {
        ExportSettings s{CellFormat::Hex, true, "11/06/2024", "14:05:33"};
        s.times = times;
        s.stamps = stamps_.view();
        s.utcOffsetSeconds = 7200;
        return s;
    }
    // view_ points into log_, so log_ has to stay declared first: members are initialised in this
    // order.
    const test::Bytes log_ = test::mixedLog(40);
    const LogView view_{log_.data(), static_cast<std::int32_t>(log_.size())};
    CaptureStamps stamps_{1000};
};

TEST_F(LogExportTimes, WithoutTheOptionTheTextIgnoresTheTimes) {
    // plain leaves times, stamps and offset at their defaults while settings() fills them in, so
    // equal texts show that None ignores them.
    ExportSettings plain{CellFormat::Hex, true, "11/06/2024", "14:05:33"};
    EXPECT_EQ(logExportText(view_, settings(ExportTimes::None)), logExportText(view_, plain));
}

TEST_F(LogExportTimes, EachRowPairStartsWithTheTimeOfItsFirstEntry) {
    const std::vector<std::string> plain =
        linesOf(logExportText(view_, settings(ExportTimes::None)));
    struct Case {
        ExportTimes times;
        std::vector<std::string> rowTimes;
    };
    // Row 3 starts at entry 32, whose latest stamp is the one at entry 16, so it repeats row 2's
    // time. For the absolute text, 12:05:33 UTC plus 1.5 s plus the 7200 s offset is 14:05:34.5.
    const Case cases[] = {
        {ExportTimes::Relative, {"+00:00:01.500000", "+01:02:03.000007", "+01:02:03.000007"}},
        {ExportTimes::Absolute,
         {"2024-06-11 14:05:34.500000", "2024-06-11 15:07:36.000007",
          "2024-06-11 15:07:36.000007"}},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> lines = linesOf(logExportText(view_, settings(c.times)));
        ASSERT_EQ(lines.size(), plain.size());
        // The header, the note and the empty line stay as they are.
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(lines[i], plain[i]);
        }
        for (std::size_t row = 0; row < 3; ++row) {
            const std::string &time = c.rowTimes[row];
            EXPECT_EQ(lines[3 + 2 * row], time + " " + plain[3 + 2 * row]);
            EXPECT_EQ(lines[4 + 2 * row], std::string(time.size() + 1, ' ') + plain[4 + 2 * row]);
        }
    }
}

TEST_F(LogExportTimes, RowsBeforeTheFirstTimeGetBlanksOfTheSameWidth) {
    CaptureStamps late(10);
    late.noteAppend(16, 5); // a loaded log without times, then capture
    ExportSettings s = settings(ExportTimes::Relative);
    s.stamps = late.view();
    const std::vector<std::string> lines = linesOf(logExportText(view_, s));
    const std::vector<std::string> plain =
        linesOf(logExportText(view_, settings(ExportTimes::None)));
    // A relative time below 100 hours has 16 characters and an absolute one here has 26; with the
    // space after it that makes 17 and 27 blanks.
    EXPECT_EQ(lines[3], std::string(17, ' ') + plain[3]);
    EXPECT_EQ(lines[5], "+00:00:00.000005 " + plain[5]);
    s.times = ExportTimes::Absolute;
    EXPECT_EQ(linesOf(logExportText(view_, s))[3], std::string(27, ' ') + plain[3]);
}

TEST(ExportTimeTexts, CalendarAndClock) {
    struct Case {
        std::int64_t wallMicros;
        std::int32_t offset;
        const char *text;
    };
    const Case cases[] = {
        {0, 0, "1970-01-01 00:00:00.000000"},
        {-1, 0, "1969-12-31 23:59:59.999999"},
        {1'709'249'400'000'000, 0, "2024-02-29 23:30:00.000000"}, // a leap day
        {1'709'249'400'000'000, 3600, "2024-03-01 00:30:00.000000"},
        {951'868'800'000'001, -60, "2000-02-29 23:59:00.000001"}, // 2000 was a leap year
        {kOrigin + 999'999, -4 * 3600 - 1800, "2024-06-11 07:35:33.999999"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(absoluteTimeText(c.wallMicros, c.offset), c.text) << c.wallMicros;
    }
    EXPECT_EQ(relativeTimeText(0), "+00:00:00.000000");
    EXPECT_EQ(relativeTimeText(59'999'999), "+00:00:59.999999");
    EXPECT_EQ(relativeTimeText(360'000'000'000), "+100:00:00.000000");
    EXPECT_EQ(relativeTimeText(-1'000'000), "-00:00:01.000000");
    // The magnitude of the smallest value does not fit in a signed 64-bit integer, so plain
    // negation cannot produce it.
    EXPECT_EQ(relativeTimeText(std::numeric_limits<std::int64_t>::min()),
              "-2562047788:00:54.775808");
}

// A capture's time is its start plus the time since: added in seconds and a remainder, so that no
// stored value can overflow (the sanitizer builds would stop on it) and the far ones still print.
TEST(ExportTimeTexts, StartPlusTimeCarriesAndNeverOverflows) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t origin;
        std::int64_t micros;
        std::int32_t offset;
        const char *text;
    };
    // kMax is 9223372036854 s and 775807 us. Doubled, the remainders make 1551614, so one second
    // carries and .551614 is left. With -1 and -1 the sum of -2 borrows a second and leaves
    // .999998.
    const Case cases[] = {
        {1'709'249'399'999'999, 1, 0, "2024-02-29 23:30:00.000000"},
        {999'999, 999'999, 0, "1970-01-01 00:00:01.999998"},
        {-1, -1, 0, "1969-12-31 23:59:59.999998"},
        {1'709'249'400'000'000, 3'600'000'000, -3600, "2024-02-29 23:30:00.000000"},
        {253'402'300'799'999'999, 0, 0, "9999-12-31 23:59:59.999999"},
        {kMax, kMax, 0, "586524-01-19 08:01:49.551614"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(absoluteTimeText(c.origin, c.micros, c.offset), c.text) << c.origin;
    }
}

} // namespace
} // namespace vexlor
