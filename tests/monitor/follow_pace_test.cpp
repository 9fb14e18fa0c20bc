// The pace of redraws under a growing log: the frame pace for a stream that can be read as it
// scrolls, the page pace for one that brings more than two pages a second, with the switch
// measured over half-second spans, held between one and two pages a second, and undone by a
// pause or by a log that lost rows.

#include "monitor/follow_pace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vexlor {
namespace {

struct Refresh {
    std::int64_t ms;
    double rows;
};

// Refreshes every stepMs from startMs for durationMs, rowsPerSecond rows a second from startRows.
std::vector<Refresh> stream(std::int64_t startMs, double startRows, double rowsPerSecond,
                            std::int64_t durationMs, std::int64_t stepMs = 36) {
    std::vector<Refresh> out;
    for (std::int64_t t = 0; t <= durationMs; t += stepMs) {
        out.push_back({startMs + t, startRows + rowsPerSecond * static_cast<double>(t) / 1000.0});
    }
    return out;
}

std::vector<Refresh> operator+(std::vector<Refresh> a, const std::vector<Refresh> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FollowPace, PagesOnlyAStreamFasterThanItCanBeRead) {
    constexpr std::int32_t kPage = 30;
    struct Case {
        const char *what;
        std::vector<Refresh> refreshes;
        bool paging;
    };
    const Case cases[] = {
        {"no growth seen yet", {}, false},
        {"a slow stream, a row a second", stream(0, 0, 1, 3000), false},
        {"one page a second", stream(0, 0, 30, 3000), false},
        {"a fast stream (11.5 KB/s in hex rows of 16)", stream(0, 0, 720, 3000), true},
        {"fast, but not yet for a whole span", stream(0, 0, 720, 400), false},
        {"fast, then slower than a page a second",
         stream(0, 0, 720, 2000) + stream(2036, 1440, 20, 2000), false},
        {"fast, then between one and two pages a second: stays paged",
         stream(0, 0, 720, 2000) + stream(2036, 1440, 45, 2000), true},
        {"between one and two pages from the start: stays at the frame pace",
         stream(0, 0, 45, 3000), false},
        {"fast, a pause of a second, then the first growth",
         stream(0, 0, 720, 2000) + stream(3100, 2000, 0, 0), false},
        {"fast, then the log cleared", stream(0, 0, 720, 2000) + stream(2036, 3, 720, 100), false},
        {"fast at the page pace's own refreshes", stream(0, 0, 720, 3000, FollowPace::kPagePaceMs),
         true},
    };
    for (const Case &c : cases) {
        FollowPace pace;
        for (const Refresh &r : c.refreshes) {
            pace.grew(r.ms, r.rows, kPage);
        }
        EXPECT_EQ(pace.paging(), c.paging) << c.what;
        EXPECT_EQ(pace.paceMs(), c.paging ? FollowPace::kPagePaceMs : FollowPace::kFramePaceMs)
            << c.what;
    }
}

// A view with no whole row in view counts as a page of one row: a stream of rows still pages.
TEST(FollowPace, AViewWithoutAWholeRowCountsAPageOfOne) {
    FollowPace pace;
    for (const Refresh &r : stream(0, 0, 10, 2000)) {
        pace.grew(r.ms, r.rows, 0);
    }
    EXPECT_TRUE(pace.paging());
}

} // namespace
} // namespace vexlor
