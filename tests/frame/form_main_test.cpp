// The application frame offscreen: the first window, menu merging and UpdateMenus, activation,
// Exit while a window captures, tiling, the help menu.

#include "frame/form_main.h"

#include "capture/serial.h"
#include "forms/application.h"
#include "forms/toolbar_button.h"
#include "monitor/form_com.h"
#include "monitor/form_com_view.h"
#include "serialport/serial_port.h"
#include "support/pty_pair.h"
#include "support/scripted_dialogs_qt.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vexlor {
namespace {

using test::DialogCall;
using test::ScriptedDialogs;

// Lets queued work run for a while, for checks that something does NOT happen.
void settle(int ms = 150) {
    // Each pass handles at most about 10 ms of events, so a steady stream of work cannot hold the
    // loop far past ms. There is no early exit: the full time passes even when the queue is empty,
    // which gives late work its chance to show up before the caller checks.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Gives each test a shown frame that already holds its first monitor window, so a test that
// triggers New twice has three windows. Tests that need no window close the first one with
// closeByHand.
class FormMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        frame_ = std::make_unique<TFormMain>();
        frame_->resize(800, 600);
        frame_->show();
        // The first window arrives while events run, not necessarily by the time show() returns.
        // If it does not come, the fatal failure here skips the test body, so the tests may rely
        // on activeMonitor() at their start.
        ASSERT_TRUE(test::processEventsUntil([&] { return frame_->monitorCount() == 1; }));
        // The window system activates the new frame a little later; let that pass, so that it
        // cannot land after a test has closed the first window.
        test::processEventsUntil([&] { return frame_->isActiveWindow(); }, 2000);
        // The result of the wait above is ignored: a platform that does not activate the frame
        // costs two seconds but fails nothing. This short run then lets work queued by the
        // activation finish.
        settle(50);
    }

    // Closing before destroying takes the frame through its close handling.
    // DestroyedWithoutClosingEndsTheCaptureOfItsWindows covers destruction without it.
    void TearDown() override {
        frame_->close();
        frame_.reset();
    }

    QStringList barTitles() const {
        QStringList titles;
        for (QAction *action : frame_->menuBar()->actions()) {
            titles << action->text();
        }
        return titles;
    }

    // Save, Save As, Tile and Cascade must match the argument, which callers set to whether a
    // monitor window is open. New, Open, Exit and the two help items must be enabled either way.
    void expectFileAndWindowItemsEnabled(bool enabled) {
        EXPECT_EQ(frame_->MenuFileSave->isEnabled(), enabled);
        EXPECT_EQ(frame_->MenuFileSaveAs->isEnabled(), enabled);
        EXPECT_EQ(frame_->MenuWindowTile->isEnabled(), enabled);
        EXPECT_EQ(frame_->MenuWindowCascade->isEnabled(), enabled);
        for (QAction *always : {frame_->MenuFileNew, frame_->MenuFileOpen, frame_->MenuFileExit,
                                frame_->MenuHelpIndex, frame_->MenuHelpInfo}) {
            EXPECT_TRUE(always->isEnabled()) << always->text().toStdString();
        }
    }

    // The form must still sit in its QMdiSubWindow, because the cast result is used unchecked.
    // Closing that wrapper is what its title bar button would do. Treat form as possibly gone
    // afterwards; the tests only compare the pointer.
    void closeByHand(TFormCom *form) {
        qobject_cast<QMdiSubWindow *>(form->parentWidget())->close();
        QCoreApplication::processEvents();
    }

    // The captions in the Window menu's list, the checked one marked with '*'.
    QStringList windowList() {
        // The menu is not popped up here, so the signal is emitted by hand to let the list be
        // brought up to date as on a real opening. Items before the first separator are the fixed
        // commands and are skipped.
        emit frame_->MenuWindow->aboutToShow();
        QStringList list;
        bool afterCommands = false;
        for (QAction *item : frame_->MenuWindow->actions()) {
            if (item->isSeparator()) {
                afterCommands = true;
            } else if (afterCommands) {
                list << (item->isChecked() ? "*" : "") + item->text();
            }
        }
        return list;
    }

    // Declared before frame_, so it is destroyed after it and can still record dialogs raised
    // while the frame goes away.
    ScriptedDialogs dialogs_;
    std::unique_ptr<TFormMain> frame_;
};

const QStringList kMergedBar = {"&File", "&Action", "&View", "&Window", "&?"};
const QStringList kFrameBar = {"&File", "&Window", "&?"};

TEST_F(FormMainTest, StartsWithOneEmptyMonitorWindowAndItsMenusMerged) {
    // SetUp stops waiting once the count reaches 1; this extra time would expose a second window
    // created late.
    settle();
    ASSERT_EQ(frame_->monitorCount(), 1);
    EXPECT_EQ(frame_->windowTitle(), "Vexlor 2000");
    EXPECT_EQ(frame_->activeMonitor()->windowTitle(), "New Vexlor Window");
    EXPECT_EQ(barTitles(), kMergedBar);
    expectFileAndWindowItemsEnabled(true);
}

TEST_F(FormMainTest, MenusAndUpdateMenusFollowNewAndClose) {
    frame_->MenuFileNew->trigger();
    frame_->MenuFileNew->trigger();
    ASSERT_EQ(frame_->monitorCount(), 3);
    EXPECT_EQ(barTitles(), kMergedBar);
    // The bar holds the active window's own menus.
    TFormCom *active = frame_->activeMonitor();
    // Compares the action itself, not its text: every monitor window has a menu titled "&Action",
    // so equal titles would not show whose menu is in the bar. Index 1 is the place right after
    // "&File".
    EXPECT_EQ(frame_->menuBar()->actions()[1], FormComView(*active).MenuAction->menuAction());
    EXPECT_EQ(windowList(), (QStringList{"&1 New Vexlor Window", "&2 New Vexlor Window",
                                         "*&3 New Vexlor Window"}));

    std::vector<TFormCom *> forms = frame_->monitorWindows();
    closeByHand(forms[2]);
    EXPECT_EQ(frame_->monitorCount(), 2);
    EXPECT_EQ(barTitles(), kMergedBar);
    EXPECT_NE(frame_->activeMonitor(), forms[2]);
    EXPECT_EQ(frame_->menuBar()->actions()[1],
              FormComView(*frame_->activeMonitor()).MenuAction->menuAction());
    expectFileAndWindowItemsEnabled(true);
    EXPECT_EQ(windowList().size(), 2);

    closeByHand(forms[0]);
    closeByHand(forms[1]);
    EXPECT_EQ(frame_->monitorCount(), 0);
    EXPECT_EQ(barTitles(), kFrameBar);
    expectFileAndWindowItemsEnabled(false);
    EXPECT_TRUE(windowList().isEmpty());

    frame_->MenuFileNew->trigger(); // New works with no window open
    EXPECT_EQ(frame_->monitorCount(), 1);
    EXPECT_EQ(barTitles(), kMergedBar);
    expectFileAndWindowItemsEnabled(true);
}

TEST_F(FormMainTest, ActivationCreatesAWindowOnlyWhenTheFrameHoldsNone) {
    QWidget elsewhere; // another top-level window to take the activation away
    elsewhere.resize(100, 100);
    // activateWindow() only asks the window system, so the helper waits until the window is really
    // active and returns false if that does not happen.
    auto activate = [](QWidget *window) {
        window->activateWindow();
        return test::processEventsUntil([window] { return window->isActiveWindow(); });
    };
    elsewhere.show();

    // While a window exists, coming back to the frame creates nothing.
    ASSERT_TRUE(activate(&elsewhere));
    ASSERT_TRUE(activate(frame_.get()));
    settle();
    EXPECT_EQ(frame_->monitorCount(), 1);

    // Closing the last window does not by itself create one.
    closeByHand(frame_->activeMonitor());
    // A window created through queued work would appear only after some event processing, so
    // checking the count at once could pass too early.
    settle();
    EXPECT_EQ(frame_->monitorCount(), 0);

    // The frame taking the focus again while empty does.
    ASSERT_TRUE(activate(&elsewhere));
    settle();
    EXPECT_EQ(frame_->monitorCount(), 0);
    ASSERT_TRUE(activate(frame_.get()));
    ASSERT_TRUE(test::processEventsUntil([&] { return frame_->monitorCount() == 1; }));
    settle();
    EXPECT_EQ(frame_->monitorCount(), 1);
    EXPECT_EQ(barTitles(), kMergedBar);
}

TEST_F(FormMainTest, ExitClosesTheWindowsOneByOneActiveFirstWhileOneCaptures) {
    test::PtyPair pty;
    test::ScopedComMapping com1(1, pty.devicePath());
    frame_->MenuFileNew->trigger();
    frame_->MenuFileNew->trigger();
    std::vector<TFormCom *> forms = frame_->monitorWindows();
    ASSERT_EQ(forms.size(), 3u);

    // The middle window is neither the oldest nor the newest, so closing it first cannot be
    // mistaken for plain list order or its reverse.
    TFormCom *capturing = forms[1];
    FormComView(*capturing).ButtonActive->click();
    ASSERT_TRUE(capturing->SerialThread().active());
    // Five bytes give a log length of 10, two per byte. Waiting for it proves that the capture is
    // really receiving when Exit comes.
    pty.send("hello");
    ASSERT_TRUE(
        test::processEventsUntil([&] { return capturing->SerialThread().log().length() == 10; }));
    frame_->ClientArea->setActiveSubWindow(
        qobject_cast<QMdiSubWindow *>(capturing->parentWidget()));
    ASSERT_EQ(frame_->activeMonitor(), capturing);

    // Each window, as it closes, must be the current one of the client area.
    std::vector<std::pair<TFormCom *, bool>> closed;
    // The handler takes form by value because the loop variable changes, and records the closings
    // in order. The serial thread must already have finished when formClosed is emitted.
    for (TFormCom *form : forms) {
        QObject::connect(form, &TFormCom::formClosed, frame_.get(), [&, form] {
            QMdiSubWindow *current = frame_->ClientArea->currentSubWindow();
            closed.emplace_back(form, current != nullptr && current->widget() == form);
            EXPECT_TRUE(form->SerialThread().finished());
        });
    }
    TSerial *capture = &capturing->SerialThread();
    // No events are processed between this call and the checks below, so all three windows must
    // close inside the trigger itself.
    frame_->MenuFileExit->trigger();

    EXPECT_FALSE(frame_->isVisible());
    ASSERT_EQ(closed.size(), 3u);
    // Only the first place is fixed; for the other two the test asks just that each was current
    // when it closed.
    EXPECT_EQ(closed[0].first, capturing);
    for (const auto &[form, wasCurrent] : closed) {
        EXPECT_TRUE(wasCurrent);
    }
    EXPECT_EQ(frame_->monitorCount(), 0);
    EXPECT_TRUE(capture->finished());
    EXPECT_FALSE(capture->active());

    // The port is free again, and no window appears while or after the frame closes.
    EXPECT_NE(openSerialPort(pty.devicePath()).port, nullptr);
    settle();
    EXPECT_EQ(frame_->monitorCount(), 0);
    EXPECT_TRUE(frame_->ClientArea->subWindowList().isEmpty());
}

TEST_F(FormMainTest, TileStacksTheWindowsEachAsWideAsTheClientArea) {
    frame_->MenuFileNew->trigger();
    frame_->MenuFileNew->trigger();
    frame_->MenuWindowTileClick();
    const QRect area = frame_->ClientArea->viewport()->rect();
    std::vector<QRect> rects;
    for (QMdiSubWindow *sub : frame_->ClientArea->subWindowList()) {
        rects.push_back(sub->geometry());
    }
    ASSERT_EQ(rects.size(), 3u);
    // subWindowList() is not ordered by position, so the rectangles are sorted from top to bottom
    // before being compared with their neighbours.
    std::sort(rects.begin(), rects.end(),
              [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
    int nextTop = 0;
    for (const QRect &r : rects) {
        EXPECT_EQ(r.left(), 0);
        EXPECT_EQ(r.width(), area.width());
        EXPECT_EQ(r.top(), nextTop);
        // QRect::bottom() is top + height - 1, so a window at 0 with height 100 ends at 99 and the
        // next must start at 100. This rules out gaps and overlaps.
        nextTop = r.bottom() + 1;
    }
    // The heights must add up to the whole area, also when it does not divide by three: 500 / 3 is
    // 166 with 2 pixels left, which the tiling has to hand out.
    EXPECT_EQ(nextTop, area.height());
}

// A maximised monitor window gives its caption to the frame's title, joined with the same dash
// the captions use, and takes it back when restored.
TEST_F(FormMainTest, TheTitleOfAMaximisedWindowUsesTheCaptionsDash) {
    QMdiSubWindow *sub = frame_->ClientArea->subWindowList().front();
    sub->showMaximized();
    // Waits for any change and then compares the full text, so a wrong title is printed instead of
    // ending as a timeout.
    ASSERT_TRUE(test::processEventsUntil([&] { return frame_->windowTitle() != "Vexlor 2000"; }));
    EXPECT_EQ(frame_->windowTitle(), "Vexlor 2000 \u2014 [" + sub->windowTitle() + "]");
    sub->showNormal();
    EXPECT_TRUE(test::processEventsUntil([&] { return frame_->windowTitle() == "Vexlor 2000"; }))
        << frame_->windowTitle().toStdString();
}

TEST_F(FormMainTest, HelpIndexAndInfo) {
    frame_->MenuHelpIndex->trigger();
    frame_->MenuHelpInfo->trigger();
    const auto help = dialogs_.callsOf(DialogCall::Help);
    ASSERT_EQ(help.size(), 1u);
    // 2000 is the context that help_test.cpp expects to lead to index.html, the contents page.
    EXPECT_EQ(help[0].context, 2000);
    EXPECT_EQ(help[0].caption, forms::guideFolderForRunningProgram());
    const auto about = dialogs_.callsOf(DialogCall::About);
    ASSERT_EQ(about.size(), 1u);
    EXPECT_EQ(about[0].owner, frame_.get());
    EXPECT_EQ(about[0].caption, "Vexlor2000");
    EXPECT_TRUE(about[0].text.contains(QStringLiteral("\u00A9")));
}

TEST_F(FormMainTest, SaveAndSaveAsDoNothingWithoutAWindow) {
    closeByHand(frame_->activeMonitor());
    frame_->MenuFileSave->setEnabled(true); // as a shortcut would reach the handler
    // Calling the handlers directly bypasses the enabled state of the items, so they must cope
    // with having no active monitor themselves and open no dialog.
    frame_->MenuFileSaveClick();
    frame_->MenuFileSaveAsClick();
    EXPECT_TRUE(dialogs_.calls.empty());
}

TEST(FormMain, DestroyedWithoutClosingEndsTheCaptureOfItsWindows) {
    // The fixture is not used because its TearDown closes the frame. Here the end of the inner
    // block destroys it unclosed, while pty and com1 outlive it.
    test::qtApp();
    test::PtyPair pty;
    test::ScopedComMapping com1(1, pty.devicePath());
    std::string device = pty.devicePath();
    {
        TFormMain frame;
        frame.show();
        ASSERT_TRUE(test::processEventsUntil([&] { return frame.monitorCount() == 1; }));
        frame.MenuFileNew->trigger();
        FormComView(*frame.monitorWindows()[0]).ButtonActive->click();
        ASSERT_TRUE(frame.monitorWindows()[0]->SerialThread().active());
    }
    // A successful open is taken as the sign that the destroyed window's capture has let go of the
    // device.
    const OpenedPort opened = openSerialPort(device);
    EXPECT_NE(opened.port, nullptr) << opened.error.code;
}

} // namespace
} // namespace vexlor
