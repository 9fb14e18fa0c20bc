// TRealScrollBar through the widget: what the native bar shows, and which notifications a
// request gives, in which order.

#include "components/real_scroll_bar.h"
#include "support/paint_probe_qt.h"
#include "support/scripted_dialogs_qt.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <vector>

namespace vexlor {
namespace {

// One notification as the owner saw it: OnScroll with its code and position, or OnChange with
// the position and the native thumb at that moment.
struct Note {
    char kind; // 'S' scroll, 'C' change
    // Only OnScroll has a code; change notes carry -1 here.
    int code;
    // For a scroll note this is the position asked for, before the handler of the fixture replaces
    // it; for a change note it is the position already in force.
    double position;
    int nativeValue;
    // Lets whole vectors of notes be compared, which checks number, order and content of the
    // notifications in one step.
    bool operator==(const Note &) const = default;
};

// Used by GoogleTest to print notes when a comparison fails. Doubles appear with the stream's
// default six digits, so 2999999999998 reads as 3e+12: two huge positions may look alike in a
// message and still differ.
std::ostream &operator<<(std::ostream &out, const Note &note) {
    return out << note.kind << "(" << note.code << ", " << note.position << ", " << note.nativeValue
               << ")";
}

class RealScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        native = bar.nativeBar();
        // The position comes by reference, so what the handler writes there goes back to the bar.
        // The note is taken first and therefore shows the request, not the replacement.
        bar.OnScroll = [this](TRealScrollBar &sender, ScrollCode code, double &pos) {
            EXPECT_EQ(&sender, &bar);
            notes.push_back({'S', code, pos, native->value()});
            if (scrollOverride) {
                pos = *scrollOverride;
            }
        };
        bar.OnChange = [this](TRealScrollBar &sender) {
            EXPECT_EQ(&sender, &bar);
            notes.push_back({'C', -1, sender.Position(), native->value()});
        };
        // Every push of the widget blocks the native bar's signals: none may ever get out.
        QObject::connect(native, &QAbstractSlider::valueChanged, [this] { ++nativeSignals; });
        QObject::connect(native, &QAbstractSlider::rangeChanged, [this] { ++nativeSignals; });
    }
    // Checked after every test of the fixture. A test that sets the native value itself causes a
    // signal of its own and has to take it off the count.
    void TearDown() override { EXPECT_EQ(nativeSignals, 0); }

    // Native state as (min, max, value).
    std::vector<int> shown() const {
        return {native->minimum(), native->maximum(), native->value()};
    }
    int changes() const {
        int count = 0;
        for (const Note &note : notes) {
            count += note.kind == 'C' ? 1 : 0;
        }
        return count;
    }

    QApplication &app = test::qtApp(); // before any widget
    TRealScrollBar bar;
    QScrollBar *native = nullptr;
    std::vector<Note> notes;
    // While empty, OnScroll leaves the position alone; once set, it replaces the position of every
    // following request until it is changed.
    std::optional<double> scrollOverride;
    int nativeSignals = 0;
};

TEST_F(RealScrollBarTest, FreshBarShowsZeroToHundredAtZero) {
    EXPECT_EQ(shown(), (std::vector<int>{0, 100, 0}));
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.Scale(), 1);
    EXPECT_EQ(bar.SmallChange(), 1);
    EXPECT_EQ(bar.LargeChange(), 10);
    EXPECT_EQ(bar.Kind(), TScrollBarKind::sbHorizontal);
    EXPECT_EQ(bar.width(), 121);
    EXPECT_EQ(native->orientation(), Qt::Horizontal);
}

// The native bar counts in int, so a larger Max is divided by Scale, the smallest power of two
// that makes it fit. For 10000000000 a Scale of 4 leaves 2500000000, still above 2147483647, so it
// becomes 8 and the native maximum 1250000000. The last row shows that Scale also falls back to 1
// for a small Max.
TEST_F(RealScrollBarTest, ScaleBringsMaxIntoTheNativeRange) {
    struct Case {
        double max;
        int scale;
        int nativeMax;
    };
    const Case cases[] = {
        {2147483647.0, 1, 2147483647},
        {2147483648.0, 2, 1073741824},
        {3000000000.0, 2, 1500000000},
        {10000000000.0, 8, 1250000000},
        {3e12, 2048, 1464843750},
        {2147483647.0 * 1073741824.0, 1 << 30, 2147483647},
        {100.0, 1, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.max);
        ASSERT_TRUE(bar.setMax(c.max));
        EXPECT_EQ(bar.Scale(), c.scale);
        EXPECT_EQ(bar.NativeMax(), c.nativeMax);
        EXPECT_EQ(native->maximum(), c.nativeMax);
        EXPECT_EQ(native->minimum(), 0);
    }
    // The position is 0 all along, and a new range alone is no change of position.
    EXPECT_EQ(changes(), 0);
}

TEST_F(RealScrollBarTest, ThumbDragOnAHugeRangeReachesThePositionExactly) {
    bar.setMax(3000000000.0);
    // Holding the slider down makes the next move a drag; letting go below ends it with the thumb
    // position and end notes. With Scale 2 the native 750000000 stands for position 1500000000,
    // and the first note still sees the old native value 0.
    native->setSliderDown(true);
    native->setSliderPosition(750000000);
    EXPECT_EQ(bar.Position(), 1500000000.0);
    EXPECT_EQ(native->value(), 750000000);
    native->setSliderDown(false);
    EXPECT_EQ(notes, (std::vector<Note>{
                         {'S', ScrollThumbTrack, 1500000000.0, 0},
                         {'C', -1, 1500000000.0, 750000000}, // the thumb is moved before OnChange
                         {'S', ScrollThumbPosition, 1500000000.0, 750000000},
                         {'S', ScrollEnd, 1500000000.0, 750000000},
                     }));
    EXPECT_EQ(shown(), (std::vector<int>{0, 1500000000, 750000000}));
}

TEST_F(RealScrollBarTest, LineStepsStayExactFarBeyondThirtyTwoBits) {
    // Dividing by 2048 drops the fraction: max - 3 up to max - 1 all show as native 1464843749,
    // and only max itself, an exact multiple, gives 1464843750. A step computed from the native
    // value would lose these single units, so it has to be added to the position kept as a double.
    const double max = 3e12; // Scale 2048
    bar.setMax(max);
    bar.setPosition(max - 3);
    // Setting the position has already given an OnChange note, which is not part of what is
    // tested.
    notes.clear();
    for (int i = 0; i < 4; ++i) {
        native->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    // Four steps from max - 3 give four requests but three changes: the last request is clamped to
    // max, where the bar already stands. OnScroll still comes, OnChange does not.
    EXPECT_EQ(notes, (std::vector<Note>{
                         {'S', ScrollLineDown, max - 2, 1464843749},
                         {'C', -1, max - 2, 1464843749},
                         {'S', ScrollLineDown, max - 1, 1464843749},
                         {'C', -1, max - 1, 1464843749},
                         {'S', ScrollLineDown, max, 1464843749},
                         {'C', -1, max, 1464843750},
                         {'S', ScrollLineDown, max, 1464843750}, // at Max: no change
                     }));
    EXPECT_EQ(native->value(), 1464843750);

    notes.clear();
    native->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(native->value(), 0);
    native->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(bar.Position(), max);
    EXPECT_EQ(native->value(), 1464843750);
    EXPECT_EQ(notes, (std::vector<Note>{{'S', ScrollTop, 0, 1464843750},
                                        {'C', -1, 0, 0},
                                        {'S', ScrollBottom, max, 0},
                                        {'C', -1, max, 1464843750}}));
}

TEST_F(RealScrollBarTest, RequestTableThroughTheNativeActions) {
    struct Case {
        QAbstractSlider::SliderAction action;
        int small;
        int large;
        double from;
        int code;
        double to;
    };
    // The target is clamped before OnScroll sees it: from 98 with a small change of 5 the sum is
    // 103, and both the note and the result say 100. Where source and target are equal, as with a
    // large change of 0, the request is still announced but no change follows.
    const Case cases[] = {
        {QAbstractSlider::SliderSingleStepAdd, 1, 10, 50, ScrollLineDown, 51},
        {QAbstractSlider::SliderSingleStepSub, 1, 10, 50, ScrollLineUp, 49},
        {QAbstractSlider::SliderSingleStepSub, 1, 10, 0, ScrollLineUp, 0},
        {QAbstractSlider::SliderSingleStepAdd, 5, 10, 98, ScrollLineDown, 100},
        {QAbstractSlider::SliderPageStepAdd, 1, 10, 50, ScrollPageDown, 60},
        {QAbstractSlider::SliderPageStepSub, 1, 10, 50, ScrollPageUp, 40},
        {QAbstractSlider::SliderPageStepSub, 1, 10, 5, ScrollPageUp, 0},
        {QAbstractSlider::SliderPageStepAdd, 1, -1, 50, ScrollPageDown, 49}, // toward Min
        {QAbstractSlider::SliderPageStepAdd, 1, 0, 50, ScrollPageDown, 50},
        {QAbstractSlider::SliderToMinimum, 1, 10, 50, ScrollTop, 0},
        {QAbstractSlider::SliderToMaximum, 1, 10, 50, ScrollBottom, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "action " << c.action << " from " << c.from);
        bar.setSmallChange(c.small);
        bar.setLargeChange(c.large);
        bar.setPosition(c.from);
        notes.clear();
        native->triggerAction(c.action);
        ASSERT_FALSE(notes.empty());
        // During OnScroll the native bar still has the old value. The range is 0 to 100 with Scale
        // 1, so positions and native values are the same numbers and the casts lose nothing.
        EXPECT_EQ(notes[0], (Note{'S', c.code, c.to, static_cast<int>(c.from)}));
        EXPECT_EQ(changes(), c.to != c.from ? 1 : 0);
        EXPECT_EQ(bar.Position(), c.to);
        EXPECT_EQ(native->value(), static_cast<int>(c.to));
        // Qt moves sliderPosition before it announces an action and afterwards sets the value from
        // it. Both must agree with the bar's position, or Qt would carry out a step of its own.
        EXPECT_EQ(native->sliderPosition(), static_cast<int>(c.to));
    }
}

TEST_F(RealScrollBarTest, OnScrollMayAlterThePositionWhichIsClampedAgain) {
    // Far above Max: a position written by the handler goes through the same clamping as any other
    // and ends at 100.
    scrollOverride = 1000;
    native->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar.Position(), 100);
    EXPECT_EQ(native->value(), 100);
    scrollOverride = 30;
    native->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar.Position(), 30);
    // The handler keeps the position where it is: the native bar does not step by itself.
    scrollOverride = 30;
    notes.clear();
    native->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar.Position(), 30);
    EXPECT_EQ(native->value(), 30);
    // Qt had already advanced this for the page step, so it has to be put back although the
    // position did not change.
    EXPECT_EQ(native->sliderPosition(), 30);
    EXPECT_EQ(changes(), 0);
}

TEST_F(RealScrollBarTest, ProgramWritesClampAndNotifyOnlyOnChange) {
    bar.setPosition(80);
    notes.clear();
    // The position 80 no longer fits and is pulled to 50, which counts as a change and gives one
    // note. Widening the range afterwards does not bring the 80 back.
    ASSERT_TRUE(bar.setMax(50));
    EXPECT_EQ(bar.Position(), 50);
    EXPECT_EQ(notes, (std::vector<Note>{{'C', -1, 50, 50}}));
    EXPECT_EQ(shown(), (std::vector<int>{0, 50, 50}));

    notes.clear();
    ASSERT_TRUE(bar.setMax(200));
    EXPECT_EQ(bar.Position(), 50);
    EXPECT_EQ(shown(), (std::vector<int>{0, 200, 50}));
    bar.setPosition(250);
    EXPECT_EQ(bar.Position(), 200);
    bar.setPosition(250);
    bar.setPosition(200);
    // Three writes, one note: the first 250 is clamped to 200, and the other two ask for what is
    // already there once clamped.
    EXPECT_EQ(notes, (std::vector<Note>{{'C', -1, 200, 200}}));

    // A range below its minimum is refused and changes nothing.
    notes.clear();
    EXPECT_FALSE(bar.setMax(-1));
    // The call is refused as a whole: the position also stays at 200, and no part of the arguments
    // is applied.
    EXPECT_FALSE(bar.SetParams(0, 5, 4));
    EXPECT_EQ(bar.Max(), 200);
    EXPECT_EQ(bar.Position(), 200);
    EXPECT_EQ(shown(), (std::vector<int>{0, 200, 200}));
    EXPECT_TRUE(notes.empty());
}

// OnChange follows the position, not the native thumb. Doubling the scale halves the native value,
// from 2000000000 to 1000000000, and the owner hears nothing because its position is the same.
TEST_F(RealScrollBarTest, NewScaleMovesTheThumbOfAnUnchangedPosition) {
    bar.setMax(2147483647.0);
    bar.setPosition(2000000000.0);
    ASSERT_EQ(native->value(), 2000000000);
    notes.clear();
    bar.setMax(4294967294.0); // Scale 2: the same position is native 1000000000
    EXPECT_EQ(bar.Position(), 2000000000.0);
    EXPECT_EQ(shown(), (std::vector<int>{0, 2147483647, 1000000000}));
    EXPECT_TRUE(notes.empty());
}

TEST_F(RealScrollBarTest, KindSwapsWidthAndHeightAndKeepsRangeAndThumb) {
    bar.resize(121, 17);
    bar.setMax(3000000000.0);
    bar.setPosition(1000);
    bar.setKind(TScrollBarKind::sbVertical);
    EXPECT_EQ(bar.size(), QSize(17, 121));
    EXPECT_EQ(native->orientation(), Qt::Vertical);
    bar.show(); // a hidden widget gets its resize event when shown
    EXPECT_EQ(native->geometry(), bar.rect());
    // With Scale 2, position 1000 is native 500; turning the bar must lose neither the scaled
    // range nor the thumb.
    EXPECT_EQ(shown(), (std::vector<int>{0, 1500000000, 500}));
    // Setting the kind it already has must not swap the sides a second time.
    bar.setKind(TScrollBarKind::sbVertical);
    EXPECT_EQ(bar.size(), QSize(17, 121));
}

// Real input events on the native bar, as a user makes them.
class RealScrollBarInputTest : public RealScrollBarTest {
protected:
    QPoint centreOf(QStyle::SubControl control) const { return rectOf(control).center(); }
    // The option is filled by hand from the native bar's current state, since QScrollBar's own
    // initStyleOption is protected. The result is in whole pixels of the native bar, so the
    // position of the thumb rectangle tells whether it moved on screen.
    QRect rectOf(QStyle::SubControl control) const {
        QStyleOptionSlider option;
        option.initFrom(native);
        option.orientation = native->orientation();
        option.minimum = native->minimum();
        option.maximum = native->maximum();
        option.sliderPosition = native->sliderPosition();
        option.sliderValue = native->value();
        option.singleStep = native->singleStep();
        option.pageStep = native->pageStep();
        option.subControls = QStyle::SC_All;
        return native->style()->subControlRect(QStyle::CC_ScrollBar, &option, control, native);
    }
    // Press and release go straight to the native bar and are handled before sendEvent returns, so
    // the notes are complete afterwards. The release is needed: it stops Qt's repeat of a held
    // button and gives the end of the scroll.
    void click(QStyle::SubControl control) {
        const QPointF at = centreOf(control);
        QMouseEvent press(QEvent::MouseButtonPress, at, native->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(native, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, native->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(native, &release);
    }
    void key(int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(native, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QApplication::sendEvent(native, &release);
    }
    // The base comes first because it sets the native pointer and the handlers. The size is set
    // after the kind, as a change of kind swaps width and height. Position 50 leaves room both
    // ways, and the note it causes is cleared.
    void SetUp() override {
        RealScrollBarTest::SetUp();
        bar.setKind(TScrollBarKind::sbVertical);
        bar.resize(16, 200);
        bar.show();
        bar.setPosition(50);
        notes.clear();
    }
};

// A log that follows a stream moves range and value at every tick; the bar repaints only when
// that shows: the thumb moved by a pixel or the value reached an end.
TEST_F(RealScrollBarInputTest, RepaintsOnlyWhenRangeOrValueChangesWhatIsDrawn) {
    struct Case {
        const char *what;
        double max;
        double position;
        bool repaints;
    };
    // Every case starts at 50000 of 100000, the middle. 50005 of 100010 is still exactly the
    // middle, so nothing moves. The bar is 200 pixels long, so a pixel stands for at least 500
    // positions and a step of 1 stays invisible.
    const Case cases[] = {
        {"range and value grow together, the thumb stays", 100010, 50005, false},
        {"the value moves less than a pixel", 100000, 50001, false},
        {"the thumb moves", 100000, 90000, true},
        {"the range grows under a standing value", 200000, 50000, true},
        {"the value reaches the end", 100000, 100000, true},
    };
    test::PaintCounter counter(native);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bar.setMax(100000);
        bar.setPosition(50000);
        // The starting state on screen, and no paint of it (or of anything before) still to come.
        ASSERT_TRUE(test::settlePaints(native));
        counter.paints = 0;
        bar.setMax(c.max);
        bar.setPosition(c.position);
        // The bar looks at the change in a posted event; a repaint it asks for is posted too.
        QCoreApplication::sendPostedEvents();
        // A paint can be waited for, its absence cannot: there a few rounds of the event loop give
        // an unwanted paint the chance to arrive before the count is checked.
        if (c.repaints) {
            EXPECT_TRUE(test::processEventsUntil([&] { return counter.paints > 0; }));
        } else {
            for (int pass = 0; pass < 5; ++pass) {
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(counter.paints, 0);
        }
    }
}

// A view following a growing log: its range grows and the thumb creeps to the end a pixel at a
// time. Such a creep is drawn at most once per interval, and at once when the range stops
// growing (settle); a scroll of the same pixel without a new range is drawn at once.
TEST_F(RealScrollBarInputTest, AThumbCreepingUnderAGrowingRangeIsDrawnOncePerIntervalOrOnSettle) {
    // Time stands still unless the test adds to it, so the interval is tested without sleeping.
    std::uint32_t now = 1000000;
    bar.setClock([&now] { return now; });
    test::PaintCounter counter(native);
    double max = 1000;
    // Grows the range as a following view does until the thumb stands a pixel from where it was.
    const auto creep = [&] {
        const QRect from = rectOf(QStyle::SC_ScrollBarSlider);
        while (rectOf(QStyle::SC_ScrollBarSlider).topLeft() == from.topLeft() && max < 1e6) {
            max += 1;
            bar.setMax(max);
            bar.setPosition(max - 30);
        }
        const QRect to = rectOf(QStyle::SC_ScrollBarSlider);
        // The thumb must have moved by exactly one pixel with its size unchanged; otherwise a
        // repaint could have another cause than the creep.
        EXPECT_EQ(to.size(), from.size());
        EXPECT_EQ(std::abs(to.top() - from.top()), 1);
    };
    const auto settleCount = [&] {
        QCoreApplication::sendPostedEvents();
        for (int pass = 0; pass < 5; ++pass) {
            QCoreApplication::processEvents();
        }
    };
    bar.setMax(max);
    bar.setPosition(max - 30);
    ASSERT_TRUE(test::settlePaints(native));
    counter.paints = 0;

    // The clock has not moved since the last paint, so the creep falls inside the interval and is
    // held back until settle is called.
    creep();
    settleCount();
    EXPECT_EQ(counter.paints, 0) << "a creep right after a paint waits";
    bar.settle();
    EXPECT_TRUE(test::processEventsUntil([&] { return counter.paints > 0; }))
        << "settle draws the creep held back";

    ASSERT_TRUE(test::settlePaints(native));
    counter.paints = 0;
    // Exactly one interval is enough; the limit itself counts as elapsed.
    now += TRealScrollBar::kCreepMs;
    creep();
    EXPECT_TRUE(test::processEventsUntil([&] { return counter.paints > 0; }))
        << "a creep an interval after the last paint is drawn";

    ASSERT_TRUE(test::settlePaints(native));
    counter.paints = 0;
    const QRect from = rectOf(QStyle::SC_ScrollBarSlider);
    double position = bar.Position();
    // Neither the clock nor Max changes here, so the last paint is no interval ago. Only the
    // unchanged range makes this pixel different from a creep.
    while (rectOf(QStyle::SC_ScrollBarSlider).topLeft() == from.topLeft() && position > 0) {
        position -= 1;
        bar.setPosition(position);
    }
    EXPECT_TRUE(test::processEventsUntil([&] { return counter.paints > 0; }))
        << "a scroll by a pixel, the range as it was, is drawn at once";
}

TEST_F(RealScrollBarInputTest, ArrowClickIsALineRequestThenEndOfScroll) {
    click(QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(notes,
              (std::vector<Note>{
                  {'S', ScrollLineDown, 51, 50}, {'C', -1, 51, 51}, {'S', ScrollEnd, 51, 51}}));
    notes.clear();
    // The area above the thumb asks for a page up by the large change of 10, from 51 to 41.
    click(QStyle::SC_ScrollBarSubPage);
    EXPECT_EQ(notes,
              (std::vector<Note>{
                  {'S', ScrollPageUp, 41, 51}, {'C', -1, 41, 41}, {'S', ScrollEnd, 41, 41}}));
}

TEST_F(RealScrollBarInputTest, KeysAreRequestsAndTheirReleaseEndsTheScroll) {
    // Each key is pressed and released, so each gives its own end of scroll; the second request
    // starts from the 51 the first one left.
    key(Qt::Key_Down);
    key(Qt::Key_End);
    EXPECT_EQ(notes, (std::vector<Note>{{'S', ScrollLineDown, 51, 50},
                                        {'C', -1, 51, 51},
                                        {'S', ScrollEnd, 51, 51},
                                        {'S', ScrollBottom, 100, 51},
                                        {'C', -1, 100, 100},
                                        {'S', ScrollEnd, 100, 100}}));
}

TEST_F(RealScrollBarInputTest, WheelNotchIsLineRequestsWhateverTheScale) {
    bar.setMax(3e12);
    bar.setPosition(1e12);
    notes.clear();
    const QPointF at(8, 100);
    // An angle of 120 is one notch, and the negative sign turns it downwards. The number of lines
    // per notch is a setting of the application, so it is asked for below and not assumed.
    QWheelEvent wheel(at, native->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(native, &wheel);
    const int lines = QApplication::wheelScrollLines();
    EXPECT_EQ(bar.Position(), 1e12 + lines);
    EXPECT_EQ(changes(), lines);
    // Scale is 2048 and 1e12 an exact multiple of it, so a few single lines do not reach the next
    // native value. That is why the value read now can stand for the one at the first note.
    EXPECT_EQ(notes.front(), (Note{'S', ScrollLineDown, 1e12 + 1, native->value()}));
}

TEST_F(RealScrollBarInputTest, DirectNativeValueIsAThumbPositionRequest) {
    bar.setMax(3000000000.0);
    notes.clear();
    // Scale is 2, so native 100 asks for position 200. Unlike with the other requests, the native
    // value has already moved when OnScroll is called, and the first note shows 100.
    native->setValue(100); // as the context menu's "Scroll here" does
    EXPECT_EQ(bar.Position(), 200);
    EXPECT_EQ(notes,
              (std::vector<Note>{{'S', ScrollThumbPosition, 200, 100}, {'C', -1, 200, 100}}));
    --nativeSignals; // that one valueChanged came from the test's own setValue
}

} // namespace
} // namespace vexlor
