// The find bar of the monitor window: Ctrl+F and Escape, Enter and Shift+Enter through the
// matches with wrap-around, the directions, the mark and follow mode, refused input, the count
// that is left out when it would take long, and searches that a Clear ends.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "capture/serial.h"
#include "components/real_scroll_bar.h"
#include "forms/toolbar_button.h"
#include "monitor/find_bar.h"
#include "monitor/log_finder.h"
#include "monitor/log_view.h"
#include "monitor/log_view_rows.h"
#include "support/scripted_dialogs_qt.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexlor {
namespace {

class FindBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        form_ = std::make_unique<TFormCom>();
        form_->resize(900, 600);
        form_->show();
        QCoreApplication::processEvents();
        bar_ = FormComView(*form_).BarFind;
    }
    void TearDown() override {
        if (!form_->isClosed()) {
            form_->markCloseAnswered();
            form_->close();
        }
        form_.reset();
    }

    // Appends entries to a log whose loop was never active (the host may write it), then lets
    // the tick take the new length.
    void append(std::uint8_t tag, const std::string &bytes) {
        TSerial &serial = form_->SerialThread();
        ASSERT_FALSE(serial.active());
        const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
        ASSERT_EQ(serial.log().append(tag, data, static_cast<int>(bytes.size())),
                  static_cast<int>(bytes.size()));
        form_->tick().run();
    }
    std::int32_t entries() const { return form_->SerialThread().log().length() / 2; }

    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QCoreApplication::sendEvent(bar_->EditFind, &press);
    }
    // Types text in hex or text mode and presses Enter (Shift+Enter for the previous match),
    // then waits for the result.
    void find(const QString &text, bool previous = false) {
        bar_->EditFind->setText(text);
        key(Qt::Key_Return, previous ? Qt::ShiftModifier : Qt::NoModifier);
        ASSERT_TRUE(test::processEventsUntil([&] { return !form_->findBusy(); }));
    }
    std::string status() const { return bar_->status().toStdString(); }

    test::ScriptedDialogs dialogs_;
    std::unique_ptr<TFormCom> form_;
    FindBar *bar_ = nullptr;
};

TEST_F(FindBarTest, CtrlFOpensTheBarAndEscapeClosesItLeavingF3ToTheDecimalCommand) {
    TFormCom &form = *form_;
    EXPECT_EQ(FormComView(form).MenuViewFind->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    for (QAction *action : form.findChildren<QAction *>()) {
        if (action->shortcut() == QKeySequence(Qt::Key_F3)) {
            EXPECT_EQ(action, FormComView(form).MenuViewDec) << action->text().toStdString();
        }
    }
    EXPECT_FALSE(bar_->isVisible());
    FormComView(form).MenuViewFind->trigger();
    EXPECT_TRUE(bar_->isVisible());
    EXPECT_EQ(form.focusWidget(), bar_->EditFind);
    // The bar sits below the log view, inside the window's client area.
    EXPECT_GE(bar_->mapTo(&form, QPoint(0, 0)).y(),
              FormComView(form)
                  .PanelIn->mapTo(&form, QPoint(0, FormComView(form).PanelIn->height()))
                  .y());

    key(Qt::Key_Escape);
    EXPECT_FALSE(bar_->isVisible());
    // Escape from another control of the bar closes it too.
    FormComView(form).MenuViewFind->trigger();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(bar_->ComboFindDirection, &escape);
    EXPECT_FALSE(bar_->isVisible());
}

TEST_F(FindBarTest, EnterAndShiftEnterStepThroughTheMatchesAndWrapAround) {
    append(LogIn, std::string(10, 'x') + "\r\n" + std::string(38, 'x') + "\r\n" +
                      std::string(38, 'x') + "\r\n" + std::string(10, 'x'));
    FormComView(*form_).MenuViewFind->trigger();
    const struct {
        bool previous;
        std::int64_t entry;
        const char *status;
    } steps[] = {
        {false, 10, "Match 1 of 3"},
        {false, 50, "Match 2 of 3"},
        {true, 10, "Match 1 of 3"},
        {true, 90, "Match 3 of 3, wrapped around"},
        {false, 10, "Match 1 of 3, wrapped around"},
    };
    for (const auto &step : steps) {
        find(QStringLiteral("0D 0A"), step.previous);
        EXPECT_EQ(form_->matchShown(), step.entry) << step.status;
        EXPECT_EQ(status(), step.status);
    }
    // The button does what Enter does.
    bar_->ButtonFindNext->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return !form_->findBusy(); }));
    EXPECT_EQ(form_->matchShown(), 50);
}

TEST_F(FindBarTest, DirectionAndCaseChooseWhichBytesMatch) {
    append(LogIn, "ab");  // entries 0, 1
    append(LogOut, "ab"); // entries 2, 3
    append(LogIn, "a");   // entries 4, 5: a match across directions
    append(LogOut, "b");
    FormComView(*form_).MenuViewFind->trigger();
    const struct {
        int mode; // 0 hex, 1 text
        bool ignoreCase;
        int direction; // 0 both, 1 received, 2 transmitted
        const char *text;
        std::int64_t first; // -1: not found
        const char *status;
    } cases[] = {
        {0, false, 0, "61 62", 0, "Match 1 of 3"},      {0, false, 1, "61 62", 0, "Match 1 of 1"},
        {0, false, 2, "61 62", 2, "Match 1 of 1"},      {1, false, 0, "AB", -1, "Not found"},
        {1, true, 0, "AB", 0, "Match 1 of 3"},          {1, true, 2, "aB", 2, "Match 1 of 1"},
        {0, false, 1, "62 61", -1, "Not found: 62 61"}, // 1, 2 cross directions
        {0, false, 0, "62 61", 1, "Match 1 of 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        FormComView(*form_).BarFind->setStatus({});
        bar_->ComboFindMode->setCurrentIndex(c.mode);
        bar_->CheckIgnoreCase->setChecked(c.ignoreCase);
        bar_->ComboFindDirection->setCurrentIndex(c.direction);
        // From no match: the bar was closed in between, which forgets the match.
        bar_->ButtonFindClose->click();
        FormComView(*form_).MenuViewFind->trigger();
        find(QString::fromLatin1(c.text));
        EXPECT_EQ(form_->matchShown(), c.first);
        EXPECT_EQ(status(), c.status);
    }
    // Ignore case is offered for text only.
    bar_->ComboFindMode->setCurrentIndex(0);
    EXPECT_FALSE(bar_->CheckIgnoreCase->isEnabled());
    bar_->ComboFindMode->setCurrentIndex(1);
    EXPECT_TRUE(bar_->CheckIgnoreCase->isEnabled());
}

TEST_F(FindBarTest, TheMatchIsMarkedAndScrolledIntoViewAndFollowModeTurnsOff) {
    TFormCom &form = *form_;
    const std::int32_t perRow = FormComView(form).PanelIn->cellsPerRow();
    const std::int32_t rows = FormComView(form).PanelIn->rowsPerPage() * 5;
    std::string bytes(static_cast<std::size_t>(perRow * rows), 'x');
    const std::int64_t match = std::int64_t{perRow} * 3 + 1; // row 3, second cell
    bytes[static_cast<std::size_t>(match)] = 'O';
    bytes[static_cast<std::size_t>(match) + 1] = 'K';
    form.setFollow(true);
    append(LogIn, bytes);
    ASSERT_FALSE(
        FormComView(form).PanelIn->showsEntries(match, match + 2)); // the view shows the end

    FormComView(form).MenuViewFind->trigger();
    bar_->ComboFindMode->setCurrentIndex(1);
    find(QStringLiteral("OK"));
    EXPECT_EQ(form.matchShown(), match);
    EXPECT_FALSE(form.follow());
    EXPECT_FALSE(FormComView(form).ButtonFollow->downState());
    EXPECT_FALSE(FormComView(form).MenuViewFollow->isChecked());
    EXPECT_EQ(FormComView(form).PanelIn->markFirst(), match);
    EXPECT_EQ(FormComView(form).PanelIn->markCount(), 2);
    EXPECT_TRUE(FormComView(form).PanelIn->showsEntries(match, match + 2));

    // The two cells and the space between them, and the two characters, on the mark colour;
    // the cell before them on the background.
    QImage image(FormComView(form).PaintIn->size(), QImage::Format_ARGB32_Premultiplied);
    FormComView(form).PaintIn->render(&image);
    const int cw = FormComView(form).PanelIn->charWidth();
    const int rh = FormComView(form).PanelIn->rowHeight();
    const int row = static_cast<int>(
        match / perRow - static_cast<std::int64_t>(FormComView(form).ScrollIn->Position()));
    const auto markedAt = [&](int column) {
        return image.pixelColor(column * cw, row * rh + rh - 1) == markColor();
    };
    for (int column : {3, 4, 5, 6, 7, perRow * 3 + 1, perRow * 3 + 2}) {
        EXPECT_TRUE(markedAt(column)) << column;
    }
    for (int column : {0, 1, 2, 8, perRow * 3, perRow * 3 + 3}) {
        EXPECT_FALSE(markedAt(column)) << column;
    }

    // Growth no longer moves the view; closing the bar removes the mark.
    const double position = FormComView(form).ScrollIn->Position();
    append(LogIn, std::string(static_cast<std::size_t>(perRow * 4), 'y'));
    EXPECT_EQ(FormComView(form).ScrollIn->Position(), position);
    bar_->ButtonFindClose->click();
    EXPECT_EQ(FormComView(form).PanelIn->markCount(), 0);
    EXPECT_EQ(form.matchShown(), -1);
}

TEST_F(FindBarTest, InputThatCannotBeSearchedForIsNamedAndNothingRuns) {
    append(LogIn, "0G");
    FormComView(*form_).MenuViewFind->trigger();
    find(QStringLiteral("4F"));
    ASSERT_EQ(status(), "Not found: 4F");
    const struct {
        int mode;
        const char16_t *text;
        const char *status;
    } cases[] = {
        {0, u"0G", "\"0G\" is no hex byte"},
        {0, u"  ", "Type the bytes to find in hex, such as 0D 0A"},
        {1, u"", "Type the text to find"},
        {1, u"\u20AC", "\"\u20AC\" is no 8-bit character"},
    };
    for (const auto &c : cases) {
        bar_->ComboFindMode->setCurrentIndex(c.mode);
        find(QString::fromUtf16(c.text));
        EXPECT_EQ(status(), QString::fromUtf8(c.status).toStdString());
        EXPECT_EQ(bar_->LabelFindStatus->palette().color(QPalette::WindowText), QColor(192, 0, 0));
        EXPECT_EQ(form_->matchShown(), -1);
    }
    // A search that can run shows its result in the usual colour again.
    bar_->ComboFindMode->setCurrentIndex(1);
    find(QStringLiteral("0G"));
    EXPECT_EQ(status(), "Match 1 of 1");
    EXPECT_NE(bar_->LabelFindStatus->palette().color(QPalette::WindowText), QColor(192, 0, 0));
}

TEST_F(FindBarTest, MatchesAppendedWhileTheBarIsOpenAreFoundAndCounted) {
    append(LogIn, "--OK--");
    FormComView(*form_).MenuViewFind->trigger();
    bar_->ComboFindMode->setCurrentIndex(1);
    find(QStringLiteral("OK"));
    EXPECT_EQ(status(), "Match 1 of 1");

    append(LogOut, "O"); // a match that straddles the old end and the new entries
    append(LogIn, "K");
    find(QStringLiteral("OK"));
    EXPECT_EQ(form_->matchShown(), 6);
    EXPECT_EQ(status(), "Match 2 of 2");
    EXPECT_EQ(FormComView(*form_).PanelIn->markFirst(), 6);
}

TEST_F(FindBarTest, ACountThatWouldTakeLongerThanItsBudgetIsLeftOut) {
    append(LogIn, "a\r\nb\r\n");
    form_->finder().setCountBudget(std::chrono::milliseconds(-1)); // always over
    FormComView(*form_).MenuViewFind->trigger();
    find(QStringLiteral("0D 0A"));
    EXPECT_EQ(form_->matchShown(), 1);
    EXPECT_EQ(status(), "Found");
}

TEST_F(FindBarTest, EnterReturnsAtOnceAndClearEndsTheSearchWhoseResultThenNeverShows) {
    append(LogIn, "OK");
    FormComView(*form_).MenuViewFind->trigger();
    bar_->ComboFindMode->setCurrentIndex(1);
    bar_->EditFind->setText(QStringLiteral("OK"));
    key(Qt::Key_Return);
    // The search runs beside the window: Enter returns before it has a result, which only the
    // event loop delivers.
    EXPECT_TRUE(form_->findBusy());
    EXPECT_EQ(status(), "Searching\u2026");
    dialogs_.answer(true); // "Clear all logs?"
    FormComView(*form_).ButtonClear->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return form_->SerialThread().view().length == 0; }));
    EXPECT_FALSE(form_->findBusy());
    // A result the finder posted before it stopped would arrive before this marker.
    bool marker = false;
    QMetaObject::invokeMethod(
        form_.get(), [&] { marker = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(test::processEventsUntil([&] { return marker; }));
    EXPECT_EQ(form_->matchShown(), -1);
    EXPECT_EQ(FormComView(*form_).PanelIn->markCount(), 0);
    EXPECT_EQ(status(), "");
}

TEST(LogFinder, ANewerSearchSupersedesTheOneRunning) {
    test::qtApp();
    std::vector<std::uint8_t> bytes;
    for (const char ch : std::string("xAxBx")) {
        bytes.push_back(LogIn);
        bytes.push_back(static_cast<std::uint8_t>(ch));
    }
    const LogView log{bytes.data(), static_cast<std::int32_t>(bytes.size())};
    LogFinder finder;
    std::vector<FindOutcome> outcomes;
    finder.OnFinished = [&](const FindOutcome &outcome) { outcomes.push_back(outcome); };
    finder.start(log, SearchPattern{{'A'}}, -1, SearchStep::Next);
    finder.start(log, SearchPattern{{'B'}}, -1, SearchStep::Next);
    EXPECT_TRUE(finder.busy());
    ASSERT_TRUE(test::processEventsUntil([&] { return !outcomes.empty(); }));
    // The first search's result, had it been posted, would have come before the second's.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result.entry, 3);
    EXPECT_EQ(outcomes[0].length, 1);
    EXPECT_EQ(outcomes[0].total, 1);
    EXPECT_FALSE(finder.busy());

    finder.start(log, SearchPattern{{'A'}}, -1, SearchStep::Next);
    finder.stop();
    bool marker = false;
    QMetaObject::invokeMethod(
        &finder, [&] { marker = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(test::processEventsUntil([&] { return marker; }));
    EXPECT_EQ(outcomes.size(), 1u);
}

// In a window of its default size the bar's longest usual status is shown whole, not cut.
TEST_F(FindBarTest, TheLongestStatusFitsAtTheDefaultWidth) {
    form_->resize(form_->sizeHint());
    form_->MenuViewFindClick();
    const QString text = QStringLiteral("Match 192 of 192, wrapped around");
    bar_->setStatus(text, false);
    ASSERT_TRUE(test::processEventsUntil([&] { return bar_->isVisible(); }, 10000));
    QCoreApplication::processEvents();
    QLabel *status = bar_->LabelFindStatus;
    EXPECT_GE(status->contentsRect().width(), status->fontMetrics().horizontalAdvance(text))
        << "window " << form_->width() << " px wide";
    // The window kept its width: the bar made room, not the window.
    EXPECT_EQ(form_->width(), form_->sizeHint().width());
}

} // namespace
} // namespace vexlor
