/*
 * Checks the arithmetic of the scroll model without a widget: real positions and limits as
 * doubles, and the 32-bit range and thumb derived from them through a scale. The fixture turns
 * each callback into a line of text in one list, so a test can state exactly which callbacks ran
 * and in which order. Tests prepare a state, empty the list with take(), make one request and
 * compare. A request reports the scroll first, then a moved thumb, then the change.
 */
#include "components/real_scroll_model.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexlor {
namespace {

// Records every callback in order, as the widget would see them.
class ScrollModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.callbacks.onNativeRange = [this](std::int32_t lo, std::int32_t hi) {
            events.push_back("range " + std::to_string(lo) + " " + std::to_string(hi));
        };
        model.callbacks.onNativePos = [this](std::int32_t pos) {
            events.push_back("thumb " + std::to_string(pos));
        };
        model.callbacks.onChange = [this] { events.push_back("change"); };
        model.callbacks.onScroll = [this](int code, double &pos) {
            char text[64];
            // Seventeen significant digits identify a double exactly, and whole numbers of this
            // size print without a fraction or exponent, as in "scroll 5 1500000000".
            std::snprintf(text, sizeof text, "scroll %d %.17g", code, pos);
            events.push_back(text);
            // The line is written before the override, so it shows the position the model
            // proposed.
            if (scrollOverride) {
                pos = *scrollOverride;
            }
        };
    }
    // Hands over the events so far and leaves the list empty, so the next call returns only what
    // happened since.
    std::vector<std::string> take() { return std::exchange(events, {}); }

    RealScrollModel model;
    std::vector<std::string> events;
    std::optional<double> scrollOverride;
};

using Events = std::vector<std::string>;

TEST_F(ScrollModelTest, ANewModelHasTheNativeRange0To100AndTheThumbAt0) {
    EXPECT_EQ(model.min(), 0);
    EXPECT_EQ(model.max(), 100);
    EXPECT_EQ(model.position(), 0);
    EXPECT_EQ(model.scale(), 1);
    EXPECT_EQ(model.nativeMin(), 0);
    EXPECT_EQ(model.nativeMax(), 100);
    EXPECT_EQ(model.nativePos(), 0);
    EXPECT_EQ(model.smallChange, 1);
    EXPECT_EQ(model.largeChange, 10);
}

TEST_F(ScrollModelTest, ScaleIsTheSmallestPowerOfTwoThatBringsMaxInto32Bits) {
    struct Case {
        double max;
        std::int32_t scale;
        std::int32_t nativeMax;
    };
    // A 31-bit number times a power of two fits a double exactly, so this limit can be compared
    // without rounding.
    const double largest = 2147483647.0 * 1073741824.0; // 2147483647 * 2^30
    // 4294967295 needs scale 4 because half of it, 2147483647.5, is still above 2147483647; a
    // quarter, 1073741823.75, loses its fraction.
    const Case cases[] = {
        {3000000000.0, 2, 1500000000},
        {2147483647.0, 1, 2147483647},
        {2147483648.0, 2, 1073741824},
        {4294967294.0, 2, 2147483647},
        {4294967295.0, 4, 1073741823}, // truncated toward zero
        {10000000000.0, 8, 1250000000},
        {largest, 1073741824, 2147483647},
        {100.0, 1, 100},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(model.setMax(c.max));
        EXPECT_EQ(model.scale(), c.scale) << c.max;
        EXPECT_EQ(model.nativeMax(), c.nativeMax) << c.max;
    }
}

TEST_F(ScrollModelTest, BeyondTheCallersLimitNothingOverflows) {
    // The scale stops at 2^30, so 2^62 would become 2^32. The native limits stay at the ends of
    // the 32-bit range instead of wrapping, for infinity too.
    ASSERT_TRUE(model.setMax(std::ldexp(1.0, 62)));
    EXPECT_EQ(model.scale(), 1 << 30);
    EXPECT_EQ(model.nativeMax(), INT32_MAX);
    ASSERT_TRUE(model.setParams(0, -std::ldexp(1.0, 62), std::numeric_limits<double>::infinity()));
    EXPECT_EQ(model.nativeMin(), INT32_MIN);
    EXPECT_EQ(model.nativeMax(), INT32_MAX);
}

TEST_F(ScrollModelTest, DraggingTheThumbMapsThroughTheScale) {
    ASSERT_TRUE(model.setMax(3000000000.0));
    take();
    // The tracking value is native: 750000000 * 2 gives the position.
    model.doScroll(ScrollThumbTrack, 750000000);
    EXPECT_EQ(model.position(), 1500000000.0);
    EXPECT_EQ(take(), (Events{"scroll 5 1500000000", "thumb 750000000", "change"}));

    const double largest = 2147483647.0 * 1073741824.0;
    ASSERT_TRUE(model.setMax(largest));
    model.doScroll(ScrollThumbPosition, 2147483647);
    EXPECT_EQ(model.position(), largest);
    // One native unit is worth 2^30 here, the coarsest step a thumb can make.
    model.doScroll(ScrollThumbTrack, 1);
    EXPECT_EQ(model.position(), 1073741824.0);
    model.doScroll(ScrollThumbTrack, -5); // below Min: clamped before OnScroll sees it
    EXPECT_EQ(model.position(), 0);
}

TEST_F(ScrollModelTest, LineStepsStayExactNearTheTopOfTheDoubleIntegers) {
    const double top = std::ldexp(1.0, 53); // every integer up to here is a double
    // The arguments are position, minimum and maximum.
    ASSERT_TRUE(model.setParams(top - 2, 0, top));
    model.doScroll(ScrollLineDown, 0);
    EXPECT_EQ(model.position(), top - 1);
    model.doScroll(ScrollLineDown, 0);
    EXPECT_EQ(model.position(), top);
    EXPECT_EQ(model.nativePos(), static_cast<std::int32_t>(top / model.scale()));
    model.doScroll(ScrollLineUp, 0);
    EXPECT_EQ(model.position(), top - 1);
    // 2^53 / 2^22 would be 2^31, one more than the largest 32-bit value, so the scale has to be
    // 2^23.
    EXPECT_EQ(model.scale(), 1 << 23);
    EXPECT_EQ(model.nativePos(), 1073741823); // (2^53 - 1) / 2^23, truncated
}

TEST_F(ScrollModelTest, ShrinkingMaxPullsThePositionAlongOnce) {
    model.setPosition(80);
    take();
    ASSERT_TRUE(model.setMax(50));
    EXPECT_EQ(model.position(), 50);
    // The new range comes before the thumb, and the change is reported once both are in place.
    EXPECT_EQ(take(), (Events{"range 0 50", "thumb 50", "change"}));
    ASSERT_TRUE(model.setMax(200));
    EXPECT_EQ(model.position(), 50);
    // Neither position nor thumb moves when the range grows at the same scale, so the range is the
    // only event.
    EXPECT_EQ(take(), (Events{"range 0 200"}));
}

TEST_F(ScrollModelTest, ARangeBelowItsMinimumIsRefusedAndChangesNothing) {
    model.setPosition(30);
    take();
    EXPECT_FALSE(model.setMax(-1));
    EXPECT_FALSE(model.setMin(101));
    // NaN is refused like a reversed range, so it never becomes a limit.
    EXPECT_FALSE(model.setMax(std::nan("")));
    EXPECT_FALSE(model.setParams(5, 10, 9));
    EXPECT_EQ(model.min(), 0);
    EXPECT_EQ(model.max(), 100);
    EXPECT_EQ(model.position(), 30);
    EXPECT_TRUE(take().empty());
    EXPECT_STREQ(kValueOutOfRangeText, "Value out of range!");
}

TEST_F(ScrollModelTest, PositionsAreClampedAndAnUnchangedValueCostsNothing) {
    model.setPosition(150);
    EXPECT_EQ(model.position(), 100);
    EXPECT_EQ(take(), (Events{"thumb 100", "change"}));
    // Both writes end at 100, where the position already is, and the maximum is unchanged too, so
    // no callback runs.
    model.setPosition(150);
    model.setPosition(100);
    ASSERT_TRUE(model.setMax(100));
    EXPECT_TRUE(take().empty());
    // NaN is replaced by 0, which is also Min here, so the position remains a number.
    model.setPosition(std::nan(""));
    EXPECT_EQ(model.position(), 0);
    model.setPosition(-7);
    EXPECT_EQ(model.position(), 0);
}

TEST_F(ScrollModelTest, ScrollRequestsFollowTheirTable) {
    struct Case {
        int code;
        double from;
        // The native thumb position sent with the request. Only the thumb codes use it: ScrollEnd
        // with 77 stays at 50.
        std::int32_t tracking;
        double to;
    };
    model.smallChange = 3;
    model.largeChange = 25;
    // The limits 10 and 90 differ from 0 and 100 so that clamping shows: 80 + 25 = 105 becomes 90
    // and 20 - 25 = -5 becomes 10. An unknown code such as 42 keeps the position but is still
    // reported.
    ASSERT_TRUE(model.setParams(0, 10, 90));
    const Case cases[] = {
        {ScrollLineUp, 50, 0, 47},
        {ScrollLineDown, 50, 0, 53},
        {ScrollPageUp, 50, 0, 25},
        {ScrollPageDown, 50, 0, 75},
        {ScrollPageDown, 80, 0, 90},
        {ScrollPageUp, 20, 0, 10},
        {ScrollTop, 50, 0, 10},
        {ScrollBottom, 50, 0, 90},
        {ScrollThumbPosition, 50, 33, 33},
        {ScrollEnd, 50, 77, 50},
        {42, 50, 77, 50},
    };
    for (const Case &c : cases) {
        model.setPosition(c.from);
        take();
        model.doScroll(c.code, c.tracking);
        EXPECT_EQ(model.position(), c.to) << "code " << c.code;
        ASSERT_FALSE(events.empty());
        // rfind with start 0 tests for a prefix; the space after the number keeps code 1 from
        // matching a longer one.
        EXPECT_EQ(events.front().rfind("scroll " + std::to_string(c.code) + " ", 0), 0U);
    }
}

TEST_F(ScrollModelTest, ScrollAtTheEndStillAsksButChangesNothing) {
    model.setPosition(100);
    take();
    model.doScroll(ScrollLineDown, 0);
    // The request is reported even though there is nowhere to go; no thumb or change event
    // follows.
    EXPECT_EQ(take(), (Events{"scroll 1 100"}));
    model.doScroll(ScrollEnd, 0);
    EXPECT_EQ(take(), (Events{"scroll 8 100"}));
}

TEST_F(ScrollModelTest, TheScrollHandlerMayMoveThePositionWhichIsClampedAfterwards) {
    scrollOverride = 1000;
    model.doScroll(ScrollLineDown, 0);
    EXPECT_EQ(model.position(), 100);
    // The handler was offered 1 and answered 1000; the thumb shows the answer after clamping.
    EXPECT_EQ(take(), (Events{"scroll 1 1", "thumb 100", "change"}));
}

TEST_F(ScrollModelTest, ANegativePageStepMovesTowardMin) {
    model.largeChange = -1;
    model.setPosition(40);
    // A page down adds the large change, so 40 + (-1) gives 39.
    model.doScroll(ScrollPageDown, 0);
    EXPECT_EQ(model.position(), 39);
}

TEST_F(ScrollModelTest, ANewScaleMovesTheThumbOfAnUnchangedPosition) {
    model.setPosition(50);
    take();
    ASSERT_TRUE(model.setMax(3000000000.0));
    EXPECT_EQ(model.nativePos(), 25);
    // Position 50 is native 25 at scale 2. The thumb is told to move but no change is reported,
    // and going back to scale 1 returns it to 50.
    EXPECT_EQ(take(), (Events{"range 0 1500000000", "thumb 25"}));
    ASSERT_TRUE(model.setMax(200));
    EXPECT_EQ(take(), (Events{"range 0 200", "thumb 50"}));
}

TEST_F(ScrollModelTest, ANegativeMinimumIsScaledWithTheMaximum) {
    ASSERT_TRUE(model.setParams(-1, -3000000001.0, 3000000000.0));
    EXPECT_EQ(model.scale(), 2);
    EXPECT_EQ(model.nativeMin(), -1500000000); // truncated toward zero, not floored
    // -1 / 2 truncates to 0; rounding down would have given -1.
    EXPECT_EQ(model.nativePos(), 0);
}

} // namespace
} // namespace vexlor
