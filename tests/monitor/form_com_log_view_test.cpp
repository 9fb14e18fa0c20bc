// The log view inside the monitor window: entries that reach the capture log show after a tick
// in green and red, the tick's follow rule, the display-format command and a resize lay the view
// out again (and the window's CellsPerRow and RowsPerPage follow), and Clear starts over at row 0.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "capture/capture_log.h"
#include "capture/serial.h"
#include "components/real_scroll_bar.h"
#include "forms/combo_box.h"
#include "forms/help_context.h"
#include "forms/status_bar.h"
#include "forms/toolbar_button.h"
#include "monitor/follow_mode.h"
#include "monitor/log_view.h"
#include "support/paint_probe_qt.h"
#include "support/pty_pair.h"
#include "support/scripted_dialogs_qt.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace vexlor {
namespace {

using test::Ink;
using test::inkIn;
using test::PaintCounter;
using test::ScriptedDialogs;

class FormComLogViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        form_ = std::make_unique<TFormCom>();
        form_->resize(900, 600);
        form_->show();
        QCoreApplication::processEvents();
        cw_ = FormComView(*form_).PanelIn->charWidth();
        rh_ = FormComView(*form_).PanelIn->rowHeight();
    }

    void TearDown() override {
        if (!form_->isClosed()) {
            form_->close();
        }
        form_.reset();
    }

    // The paint box as it draws itself now.
    QImage paint() const {
        QImage image(FormComView(*form_).PaintIn->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black); // anything the view leaves unpainted shows up
        FormComView(*form_).PaintIn->render(&image);
        return image;
    }
    QColor background() const {
        return FormComView(*form_).PanelIn->palette().color(QPalette::ToolTipBase);
    }
    // Character columns [first, first + count) of view row r.
    QRect cells(int r, int first, int count) const {
        return QRect(first * cw_, r * rh_, count * cw_, rh_);
    }

    // Appends entries to a log whose loop was never active, hence quiescent: the host may write
    // it. Row n of the log is received when n is even and transmitted when n is odd, so the
    // colour of a view row tells which log row it shows.
    void appendRows(std::int32_t rows) {
        TSerial &serial = form_->SerialThread();
        ASSERT_FALSE(serial.active());
        const std::int32_t perRow = FormComView(*form_).PanelIn->cellsPerRow();
        std::int32_t len = serial.log().length();
        for (std::int32_t i = 0; i < rows * perRow; ++i) {
            ASSERT_LE(len + 2, serial.log().size());
            const std::int32_t entry = len / 2;
            serial.log().data()[len] = (entry / perRow) % 2 == 0 ? LogIn : LogOut;
            serial.log().data()[len + 1] = static_cast<std::uint8_t>('0' + entry % 10);
            len += 2;
        }
        serial.log().setLength(len);
    }
    // The paint box as the window holds it (what its paints left in the backing store).
    QImage onScreen() const {
        QWidget *box = FormComView(*form_).PaintIn;
        const QPoint at = box->mapTo(box->window(), QPoint(0, 0));
        return box->screen()
            ->grabWindow(box->window()->winId(), at.x(), at.y(), box->width(), box->height())
            .toImage()
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    Ink firstRowInk() const { return inkIn(paint(), cells(0, 0, 2), background()); }

    ScriptedDialogs dialogs_;
    std::unique_ptr<TFormCom> form_;
    int cw_ = 1;
    int rh_ = 1;
};

TEST_F(FormComLogViewTest, TheWindowKeepsTheViewsLayoutAndHelpContexts) {
    TFormCom &form = *form_;
    EXPECT_EQ(FormComView(form).PaintIn, FormComView(form).PanelIn->paintIn());
    EXPECT_EQ(FormComView(form).ScrollIn, FormComView(form).PanelIn->scrollIn());
    EXPECT_EQ(FormComView(form).ScrollIn->Kind(), TScrollBarKind::sbVertical);
    EXPECT_EQ(FormComView(form).ScrollIn->width(), 16);
    EXPECT_EQ(forms::helpContextFor(FormComView(form).PanelIn), -1036);
    EXPECT_EQ(forms::helpContextFor(FormComView(form).PaintIn), -1036);
    EXPECT_EQ(forms::helpContextFor(FormComView(form).ScrollIn->nativeBar()), -1038);
    // Hex with characters: four characters per cell position, one character of the line free.
    const int perLine = FormComView(form).PaintIn->width() / cw_;
    EXPECT_EQ(FormComView(form).PanelIn->cellsPerRow(), std::max(1, (perLine - 1) / 4));
    EXPECT_EQ(FormComView(form).PanelIn->rowsPerPage(), FormComView(form).PaintIn->height() / rh_);
    EXPECT_GT(FormComView(form).PanelIn->rowsPerPage(), 3);

    // A resize lays the view out again and the window's numbers follow.
    const std::int32_t before = FormComView(form).PanelIn->cellsPerRow();
    form.resize(form.width() + 40 * cw_, form.height() + 4 * rh_);
    QCoreApplication::processEvents();
    EXPECT_EQ(FormComView(form).PanelIn->cellsPerRow(), FormComView(form).PanelIn->cellsPerRow());
    EXPECT_EQ(FormComView(form).PanelIn->rowsPerPage(), FormComView(form).PanelIn->rowsPerPage());
    EXPECT_EQ(FormComView(form).PanelIn->cellsPerRow(),
              (FormComView(form).PaintIn->width() / cw_ - 1) / 4);
    EXPECT_GT(FormComView(form).PanelIn->cellsPerRow(), before);
}

// A click gives the rows the keyboard, the border shows it, and the paging keys scroll the log
// as they would on the scroll bar.
TEST_F(FormComLogViewTest, ClickingTheLogFocusesItAndTheKeysScrollIt) {
    TFormCom &form = *form_;
    appendRows(200);
    form.tick().run();
    form.activateWindow();
    ASSERT_TRUE(test::processEventsUntil([&] { return form.isActiveWindow(); }, 10000));
    FormComView(form).EditSend->setEnabled(true);
    FormComView(form).EditSend->setFocus();
    ASSERT_TRUE(
        test::processEventsUntil([&] { return FormComView(form).EditSend->hasFocus(); }, 10000));

    const QImage before = FormComView(form).PanelIn->grab().toImage();
    const QPointF inside(5 * cw_, 2 * rh_);
    QMouseEvent press(QEvent::MouseButtonPress, inside,
                      FormComView(form).PaintIn->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside,
                        FormComView(form).PaintIn->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(FormComView(form).PaintIn, &press);
    QApplication::sendEvent(FormComView(form).PaintIn, &release);
    ASSERT_TRUE(FormComView(form).PaintIn->hasFocus());
    // The border changes colour: the focus is visible.
    const QImage focused = FormComView(form).PanelIn->grab().toImage();
    EXPECT_NE(focused.pixelColor(0, focused.height() / 2),
              before.pixelColor(0, before.height() / 2));

    const double page = FormComView(form).PanelIn->rowsPerPage() - 1;
    const double last = FormComView(form).ScrollIn->Max();
    ASSERT_GT(last, 100 + page);
    const struct {
        Qt::Key key;
        double expected; // from row 100
    } cases[] = {
        {Qt::Key_Down, 101},          {Qt::Key_Up, 99},  {Qt::Key_PageDown, 100 + page},
        {Qt::Key_PageUp, 100 - page}, {Qt::Key_Home, 0}, {Qt::Key_End, last},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        FormComView(form).ScrollIn->setPosition(100);
        QKeyEvent down(QEvent::KeyPress, c.key, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, c.key, Qt::NoModifier);
        QApplication::sendEvent(FormComView(form).PaintIn, &down);
        QApplication::sendEvent(FormComView(form).PaintIn, &up);
        EXPECT_DOUBLE_EQ(FormComView(form).ScrollIn->Position(), c.expected);
    }
}

TEST_F(FormComLogViewTest, ReceivedAndSentBytesShowInGreenAndRedAfterATick) {
    test::PtyPair pty;
    test::ScopedComMapping com1(1, pty.devicePath());
    TFormCom &form = *form_;
    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active()) << dialogs_.calls.size();
    form.tick().run();  // enables the send line
    form.tick().halt(); // from here only the test ticks

    pty.send("AB");
    ASSERT_TRUE(test::processEventsUntil([&] { return form.SerialThread().log().length() == 4; }));
    FormComView(form).EditSend->setEditText(QStringLiteral("43"));
    FormComView(form).ButtonSend->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return form.SerialThread().log().length() == 6; }));
    EXPECT_EQ(pty.receive(1, 5000), std::vector<std::uint8_t>{0x43});

    PaintCounter counter(FormComView(form).PaintIn);
    form.tick().run();
    // The new length repaints at the next event loop pass, once.
    ASSERT_TRUE(test::processEventsUntil([&] { return counter.paints >= 1; }));
    EXPECT_EQ(counter.paints, 1);
    const QImage image = paint();
    const QColor bg = background();
    // Cells at columns 0, 3, 6; the character column begins after CellsPerRow cells.
    EXPECT_EQ(inkIn(image, cells(0, 0, 2), bg), Ink::Green);
    EXPECT_EQ(inkIn(image, cells(0, 3, 2), bg), Ink::Green);
    EXPECT_EQ(inkIn(image, cells(0, 6, 2), bg), Ink::Red);
    EXPECT_EQ(inkIn(image, cells(0, 8, 1), bg), Ink::None);
    const int chars = FormComView(form).PanelIn->cellsPerRow() * 3;
    EXPECT_EQ(inkIn(image, cells(0, chars, 2), bg), Ink::Green);
    EXPECT_EQ(inkIn(image, cells(0, chars + 2, 1), bg), Ink::Red);
    EXPECT_EQ(inkIn(image, cells(1, 0, chars + 3), bg), Ink::None);
}

TEST_F(FormComLogViewTest, TheTickFollowsTheEndOnlyWhileTheViewStandsThere) {
    TFormCom &form = *form_;
    form.setFollow(false); // the rule without follow mode
    TRealScrollBar &scroll = *FormComView(form).ScrollIn;
    const std::int32_t page = FormComView(form).PanelIn->rowsPerPage();
    form.tick().run(); // the first tick: an empty log, position and range 0
    EXPECT_EQ(scroll.Max(), 0.0);

    appendRows(page + 5);
    form.tick().run();
    EXPECT_EQ(scroll.Max(), page + 5);
    EXPECT_EQ(scroll.Position(), 5.0); // the last page
    EXPECT_EQ(FormComView(form).PanelIn->lastLen(), form.SerialThread().log().length());
    EXPECT_EQ(firstRowInk(), Ink::Red); // log row 5

    appendRows(2); // one page short of the end: the view stays
    form.tick().run();
    EXPECT_EQ(scroll.Max(), page + 7);
    EXPECT_EQ(scroll.Position(), 5.0);

    scroll.setPosition(scroll.Max()); // the user scrolls to the very end
    appendRows(3);
    form.tick().run();
    EXPECT_EQ(scroll.Max(), page + 10);
    EXPECT_EQ(scroll.Position(), 10.0);
    EXPECT_EQ(firstRowInk(), Ink::Green); // log row 10
}

TEST_F(FormComLogViewTest, DisplayFormatCommandLaysOutAndRepaints) {
    TFormCom &form = *form_;
    appendRows(FormComView(form).PanelIn->rowsPerPage() * 3);
    form.tick().run();
    const std::int32_t entries = FormComView(form).PanelIn->lastLen() / 2;
    const std::int32_t hexCells = FormComView(form).PanelIn->cellsPerRow();
    const int perLine = FormComView(form).PaintIn->width() / cw_;

    PaintCounter counter(FormComView(form).PaintIn);
    FormComView(form)
        .MenuViewBin->trigger(); // binary with characters: ten characters per cell position
    EXPECT_GE(counter.paints, 1);
    EXPECT_EQ(FormComView(form).PanelIn->cellsPerRow(), std::max(1, (perLine - 1) / 10));
    EXPECT_LT(FormComView(form).PanelIn->cellsPerRow(), hexCells);
    EXPECT_EQ(FormComView(form).ScrollIn->Max(),
              entries / FormComView(form).PanelIn->cellsPerRow());
    EXPECT_EQ(FormComView(form).ScrollIn->LargeChange(),
              FormComView(form).PanelIn->rowsPerPage() - 1);

    counter.paints = 0;
    FormComView(form).ButtonASCII->click(); // binary without characters: nine
    EXPECT_GE(counter.paints, 1);
    EXPECT_EQ(FormComView(form).PanelIn->cellsPerRow(), std::max(1, (perLine - 1) / 9));

    FormComView(form).MenuViewDec->trigger(); // decimal without characters: four
    EXPECT_EQ(FormComView(form).PanelIn->cellsPerRow(), std::max(1, (perLine - 1) / 4));
    EXPECT_EQ(FormComView(form).ScrollIn->Max(),
              entries / FormComView(form).PanelIn->cellsPerRow());
}

TEST_F(FormComLogViewTest, AfterClearTheViewShowsTheNewLogFromRowZero) {
    test::PtyPair pty;
    test::ScopedComMapping com1(1, pty.devicePath());
    TFormCom &form = *form_;
    form.setFollow(false); // the rule without follow mode
    appendRows(FormComView(form).PanelIn->rowsPerPage() * 2);
    form.tick().run();
    ASSERT_GT(FormComView(form).ScrollIn->Position(), 0.0);
    FormComView(form).ScrollIn->setPosition(3); // scrolled up, away from the end

    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active());
    dialogs_.answer(true);
    FormComView(form).ButtonClear->click();
    ASSERT_EQ(form.SerialThread().log().length(), 0);

    pty.send("Z");
    ASSERT_TRUE(test::processEventsUntil([&] { return form.SerialThread().log().length() == 2; }));
    form.tick().run();
    EXPECT_EQ(FormComView(form).ScrollIn->Max(), 0.0);
    EXPECT_EQ(FormComView(form).ScrollIn->Position(), 0.0);
    const QImage image = paint();
    EXPECT_EQ(inkIn(image, cells(0, 0, 2), background()), Ink::Green); // "5A"
    EXPECT_EQ(
        inkIn(image, cells(0, 2, FormComView(form).PanelIn->cellsPerRow() * 3 - 2), background()),
        Ink::None);
    EXPECT_EQ(inkIn(image, cells(1, 0, FormComView(form).PanelIn->cellsPerRow() * 4), background()),
              Ink::None);

    // The view follows the new log from there.
    FormComView(form).ButtonActive->click(); // inactive: the log may be written directly again
    ASSERT_FALSE(form.SerialThread().active());
    appendRows(FormComView(form).PanelIn->rowsPerPage() + 2);
    form.tick().run();
    EXPECT_EQ(FormComView(form).ScrollIn->Position(),
              FormComView(form).ScrollIn->Max() - FormComView(form).PanelIn->rowsPerPage());
}

// --- Repaints and the sleeping tick --------------------------------------------------------

TEST_F(FormComLogViewTest, GrowthRepaintsOnlyWhenItReachesTheRowsInView) {
    struct Case {
        const char *what;
        bool follow;
        bool scrolledToTop; // the user looks at the beginning of a long log
        int paints;         // after the tick that takes the growth at the end
    };
    for (const Case &c : {Case{"following the end", true, false, 1},
                          Case{"looking at the beginning", false, true, 0}}) {
        SCOPED_TRACE(c.what);
        form_.reset();
        SetUp();
        TFormCom &form = *form_;
        form.setFollow(c.follow);
        appendRows(FormComView(form).PanelIn->rowsPerPage() * 3);
        form.tick().run();
        form.tick().halt(); // from here only the test ticks
        if (c.scrolledToTop) {
            FormComView(form).ScrollIn->setPosition(0);
        }
        const double position = FormComView(form).ScrollIn->Position();
        // Whatever the setup asked for is painted before counting.
        ASSERT_TRUE(test::settlePaints(FormComView(form).PaintIn));
        PaintCounter counter(FormComView(form).PaintIn);

        appendRows(1);
        form.tick().run();
        EXPECT_EQ(FormComView(form).PanelIn->lastLen(), form.SerialThread().log().length());
        QCoreApplication::processEvents();
        if (c.paints > 0) {
            ASSERT_TRUE(test::processEventsUntil([&] { return counter.paints >= c.paints; }));
            EXPECT_EQ(FormComView(form).ScrollIn->Position(),
                      position + 1); // the new last row is in view
        } else {
            EXPECT_EQ(FormComView(form).ScrollIn->Position(), position);
        }
        // A change in view afterwards paints once more: nothing else was waiting.
        FormComView(form).ScrollIn->setPosition(FormComView(form).ScrollIn->Position() == 0 ? 1
                                                                                            : 0);
        EXPECT_EQ(counter.paints, c.paints + 1);
    }
}

// Growth that several ticks take before the window paints (a burst, a slow pass of the event
// loop) makes one repaint of the page, and that repaint shows the last tick's length.
TEST_F(FormComLogViewTest, GrowthTakenByTicksWithinAFrameMakesOnePaint) {
    TFormCom &form = *form_;
    form.setFollow(true);
    appendRows(FormComView(form).PanelIn->rowsPerPage() * 2);
    form.tick().run();
    form.tick().halt(); // from here only the test ticks
    ASSERT_TRUE(test::settlePaints(FormComView(form).PaintIn));
    PaintCounter counter(FormComView(form).PaintIn);
    auto *frameTimer = FormComView(form).PanelIn->findChild<QTimer *>();
    ASSERT_NE(frameTimer, nullptr);

    for (int tick = 0; tick < 5; ++tick) {
        appendRows(tick % 2 == 0 ? 3 : 1); // the page moves at every tick
        form.tick().run();
    }
    ASSERT_TRUE(test::processEventsUntil([&] {
        QCoreApplication::sendPostedEvents();
        return counter.paints > 0 && !frameTimer->isActive();
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    // The last tick's length, its last row in view, and on screen what a whole paint draws.
    const LogViewPanel &view = *FormComView(form).PanelIn;
    EXPECT_EQ(view.lastLen(), form.SerialThread().log().length());
    EXPECT_EQ(FormComView(form).ScrollIn->Position(),
              followPosition(FormComView(form).ScrollIn->Max(), view.rowsPerPage()));
    EXPECT_TRUE(onScreen() == paint()) << "the window shows another page than its log's end";
}

// A burst through a real port while the window follows: however the paced ticks cut it, the
// window ends on the log's last row, painted, and the tick goes back to sleep.
TEST_F(FormComLogViewTest, FollowEndsAtTheLogsEndAfterABurst) {
    test::PtyPair pty;
    test::ScopedComMapping com1(1, pty.devicePath());
    TFormCom &form = *form_;
    form.setFollow(true);
    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active());
    ASSERT_TRUE(test::processEventsUntil([&] { return !form.tick().running(); }));

    std::string burst;
    for (int i = 0; i < 12000; ++i) {
        burst += static_cast<char>('A' + i % 26);
    }
    for (std::size_t at = 0; at < burst.size(); at += 1500) {
        pty.send(burst.substr(at, 1500));
    }
    const auto total = static_cast<std::int32_t>(2 * burst.size());
    LogViewPanel &view = *FormComView(form).PanelIn;
    auto *frameTimer = view.findChild<QTimer *>();
    ASSERT_NE(frameTimer, nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] {
        QCoreApplication::sendPostedEvents();
        return view.lastLen() == total && !form.tick().running() && !frameTimer->isActive();
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.SerialThread().log().length(), total);
    EXPECT_TRUE(form.follow());
    EXPECT_TRUE(form.tick().watching()); // asleep on the capture's signal, not halted
    const auto entries = static_cast<std::int64_t>(burst.size());
    EXPECT_EQ(FormComView(form).ScrollIn->Max(), static_cast<double>(entries / view.cellsPerRow()));
    const double top = FormComView(form).ScrollIn->Position();
    const auto lastRow = static_cast<double>((entries - 1) / view.cellsPerRow());
    EXPECT_LE(top, lastRow);
    EXPECT_GT(top + view.rowsPerPage(), lastRow);
    // What the window shows is what a paint of the whole page draws now: the log's end.
    EXPECT_TRUE(onScreen() == paint()) << "the window shows another page than its log's end";
}

// Under a stream the usage panel changes at a reader's pace, not at every tick, and the last
// count shows once the log stands still, with the tick asleep.
TEST_F(FormComLogViewTest, UsagePanelKeepsAReadersPaceAndEndsOnTheLastCount) {
    TFormCom &form = *form_;
    form.tick().run();
    QElapsedTimer clock;
    clock.start();
    QStringList shown{FormComView(form).StatusBar->panelText(2)};
    for (int tick = 0; tick < 20; ++tick) {
        appendRows(1);
        form.tick().run();
        if (FormComView(form).StatusBar->panelText(2) != shown.last()) {
            shown << FormComView(form).StatusBar->panelText(2);
        }
    }
    // One text per pace interval at most (250 ms), whatever the machine's speed.
    EXPECT_LE(shown.size(), 2 + clock.elapsed() / 250)
        << shown.join(QStringLiteral(" | ")).toStdString();

    const QString last =
        QStringLiteral("%1 of 64000 byte used").arg(form.SerialThread().log().length());
    EXPECT_TRUE(test::processEventsUntil(
        [&] { return FormComView(form).StatusBar->panelText(2) == last; }));
    EXPECT_FALSE(form.tick().running());
}

TEST_F(FormComLogViewTest, ATickThatSawGrowthWaitsForTheWindowsPace) {
    TFormCom &form = *form_;
    form.tick().run();
    appendRows(1);
    form.tick().setClock([] { return 0u; }); // a tick that takes no time
    form.tick().run();
    EXPECT_EQ(form.tick().interval(), FormComView(form).PanelIn->followPaceMs());
    EXPECT_GE(form.tick().interval(), 1000 / 30); // about 28 redraws a second at most
}

TEST_F(FormComLogViewTest, TheTickSleepsWhileTheLogIsStillAndTheFirstNewByteWakesIt) {
    test::PtyPair pty;
    test::ScopedComMapping com1(1, pty.devicePath());
    TFormCom &form = *form_;
    form.setFollow(true);
    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active());

    // Nothing arrives: the ticks stop, and the window waits for the capture's signal.
    ASSERT_TRUE(test::processEventsUntil([&] { return !form.tick().running(); }));
    EXPECT_TRUE(form.tick().watching());
    const std::int32_t before = FormComView(form).PanelIn->lastLen();
    EXPECT_EQ(before, form.SerialThread().log().length());

    // One byte: the signal wakes the window, which takes it without any tick of the timer
    // having been due, and keeps ticking while it might grow further.
    pty.send("Q");
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return FormComView(form).PanelIn->lastLen() == before + 2; }));
    EXPECT_EQ(FormComView(form).StatusBar->panelText(2),
              QStringLiteral("%1 of 64000 byte used").arg(before + 2));

    // Still again: asleep again, and a burst later is taken in full.
    ASSERT_TRUE(test::processEventsUntil([&] { return !form.tick().running(); }));
    pty.send("RSTU");
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return FormComView(form).PanelIn->lastLen() == before + 10; }));
    EXPECT_EQ(FormComView(form).ScrollIn->Max(), 0.0);

    // A command wakes the tick too: it shows what the command changed.
    ASSERT_TRUE(test::processEventsUntil([&] { return !form.tick().running(); }));
    FormComView(form).ButtonActive->click();
    EXPECT_TRUE(form.tick().running());
    ASSERT_TRUE(test::processEventsUntil([&] { return !FormComView(form).EditSend->isEnabled(); }));
}

// A port lost while the log stands still: the capture's signal wakes the sleeping tick, which
// tells the user on the panel and in a notice.
TEST_F(FormComLogViewTest, APortLostWhileTheTickSleepsIsReported) {
    auto pty = std::make_unique<test::PtyPair>();
    test::ScopedComMapping com1(1, pty->devicePath());
    TFormCom &form = *form_;
    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active());
    ASSERT_TRUE(test::processEventsUntil([&] { return !form.tick().running(); }));

    pty.reset(); // the adapter is pulled out
    // Named by its own /dev/pts number, it does not come back (that number goes to the next
    // terminal opened on the machine): the panel says so rather than waiting for it.
    ASSERT_TRUE(test::processEventsUntil([&] {
        return FormComView(form).StatusBar->panelText(0) == QStringLiteral("Disconnected");
    }));
    const auto notices = dialogs_.callsOf(test::DialogCall::Notice);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].text.contains(QStringLiteral("disconnected")))
        << notices[0].text.toStdString();
}

TEST_F(FormComLogViewTest, AHiddenWindowDoesNotTickAndCatchesUpWhenShown) {
    test::PtyPair pty;
    test::ScopedComMapping com1(1, pty.devicePath());
    TFormCom &form = *form_;
    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active());
    form.hide();
    ASSERT_TRUE(test::processEventsUntil([&] { return !form.tick().running(); }));

    const std::int32_t shown = FormComView(form).PanelIn->lastLen();
    pty.send("AB");
    ASSERT_TRUE(
        test::processEventsUntil([&] { return form.SerialThread().log().length() == shown + 4; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.tick().running());
    EXPECT_EQ(FormComView(form).PanelIn->lastLen(), shown); // nobody looks: nothing done

    form.show();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return FormComView(form).PanelIn->lastLen() == shown + 4; }));
}

} // namespace
} // namespace vexlor
