// The frame's side of the desktop comforts: Exit asks every window whose capture is not saved,
// and Cancel in any of them keeps every window open; the frame's geometry and the last folder of
// the file dialogs are remembered; the Window menu names the port of an active window.

#include "frame/form_main.h"

#include "capture/serial.h"
#include "forms/combo_box.h"
#include "forms/settings_store.h"
#include "forms/toolbar_button.h"
#include "monitor/form_com.h"
#include "monitor/form_com_view.h"
#include "sessionfile/session_file.h"
#include "sessionfile/stamp_trailer.h"
#include "support/pty_pair.h"
#include "support/scripted_dialogs_qt.h"
#include "support/session_test_files.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vexlor {
namespace {

using forms::SaveAnswer;
using test::DialogCall;

// Members are destroyed in reverse order, so the frame goes first, while the scripted dialogs and
// the folder it may still use exist.
class ExitPromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        frame_ = openFrame();
    }

    // Windows left open by a test may hold captures that are not saved. Marking their question as
    // answered lets the frame close without asking it.
    void TearDown() override {
        for (TFormCom *form : frame_->monitorWindows()) {
            form->markCloseAnswered();
        }
        frame_->close();
    }

    static std::unique_ptr<TFormMain> openFrame() {
        auto frame = std::make_unique<TFormMain>();
        frame->show();
        // The first monitor window comes only once events are processed after show, so tests must
        // wait for it. EXPECT is used because ASSERT cannot return from a function that has a
        // result.
        EXPECT_TRUE(test::processEventsUntil([&] { return frame->monitorCount() == 1; }));
        return frame;
    }

    // One received byte goes straight into the log without a port, which is enough to give the
    // window something to lose.
    static void capture(TFormCom &form, std::uint8_t byte) {
        form.SerialThread().log().append(LogIn, &byte, 1);
    }

    test::ScriptedDialogs dialogs_;
    test::TempFolder folder_;
    std::unique_ptr<TFormMain> frame_;
};

TEST_F(ExitPromptTest, CancelInAnyWindowKeepsEveryWindowOpen) {
    frame_->MenuFileNew->trigger();
    frame_->MenuFileNew->trigger();
    std::vector<TFormCom *> forms = frame_->monitorWindows();
    ASSERT_EQ(forms.size(), 3u);
    capture(*forms[0], 'a');
    capture(*forms[2], 'b');
    // forms[2] is active and asks first; forms[1] has nothing to lose.
    dialogs_.answerSave(SaveAnswer::Discard);
    // The answers are used in the order given: Discard goes to forms[2], Cancel to forms[0].
    dialogs_.answerSave(SaveAnswer::Cancel);

    frame_->MenuFileExit->trigger();
    const std::vector<DialogCall> asked = dialogs_.callsOf(DialogCall::AskSave);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].owner, forms[2]);
    EXPECT_EQ(asked[1].owner, forms[0]);
    EXPECT_TRUE(frame_->isVisible());
    // The window answered with Discard is still there too: nothing closes until all the questions
    // have been answered.
    EXPECT_EQ(frame_->monitorCount(), 3);

    // The next Exit asks again, and Discard everywhere ends the program.
    dialogs_.calls.clear();
    // Both scripted answers are used up, so the dialogs now give their own, which is Discard.
    frame_->MenuFileExit->trigger();
    EXPECT_EQ(dialogs_.callsOf(DialogCall::AskSave).size(), 2u);
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(frame_->monitorCount(), 0);
}

TEST_F(ExitPromptTest, SaveOnExitRunsSaveAsForANewWindowThenCloses) {
    TFormCom *form = frame_->activeMonitor();
    capture(*form, 'c');
    dialogs_.answerSave(SaveAnswer::Save);
    const QString path = QString::fromStdString(folder_.file("exit.VEX"));
    // Save needs a second answer here, a path, because a new window has no file name yet.
    dialogs_.answerFile(path);

    frame_->MenuFileExit->trigger();
    EXPECT_FALSE(frame_->isVisible());
    // The header and the log, then the capture's times.
    const test::Bytes file = test::readBytes(folder_.file("exit.VEX"));
    // The log holds two bytes for one captured byte, its LogIn mark and the value, hence the
    // length of 2 in the header.
    const test::Bytes expected = test::sessionFileBytes(sessionHeaderFor({}, 2), {LogIn, 'c'});
    // The file goes on after the log, so only its beginning is compared. This check comes first
    // because the range below must not run past the end.
    ASSERT_GE(file.size(), expected.size());
    EXPECT_EQ(test::Bytes(file.begin(), file.begin() + static_cast<long>(expected.size())),
              expected);
    EXPECT_EQ(readStampTrailer(folder_.file("exit.VEX"), 2).status, TrailerStatus::Ok);
}

TEST_F(ExitPromptTest, GeometryAndTheLastFolderAreRestored) {
    frame_->setGeometry(40, 50, 720, 530);
    TFormCom *form = frame_->activeMonitor();
    capture(*form, 'd');
    const QString path = QString::fromStdString(folder_.file("where.VEX"));
    dialogs_.answerFile(path);
    frame_->MenuFileSaveAsClick();
    ASSERT_EQ(form->FileName, path);
    frame_->MenuFileExit->trigger();
    ASSERT_FALSE(frame_->isVisible());

    // The new frame is built before the old one is destroyed by the assignment, so what it
    // restores must have been stored by the time Exit was done.
    frame_ = openFrame();
    EXPECT_EQ(frame_->size(), QSize(720, 530));
    frame_->MenuFileOpenClick(); // cancelled
    ASSERT_EQ(dialogs_.fileDialogs.size(), 2u);
    // The first dialog was the Save As above. This one starts in that file's folder although the
    // new frame has no file of its own.
    EXPECT_EQ(dialogs_.fileDialogs[1].folder, QString::fromStdString(folder_.path().string()));
}

TEST_F(ExitPromptTest, TheWindowMenuNamesThePortOfAnActiveWindow) {
    test::PtyPair pty;
    test::ScopedComMapping com3(3, pty.devicePath());
    frame_->MenuFileNew->trigger();
    TFormCom *form = frame_->activeMonitor();
    // The list starts with COM1 at index 0, so index 2 is COM3, the port mapped to the
    // pseudo-terminal.
    FormComView(*form).ComboPort->setCurrentIndex(2);
    FormComView(*form).ButtonActive->click();
    ASSERT_TRUE(form->SerialThread().active());
    form->tick().run();

    // Emitting the signal makes the menu fill its window list without opening it on the screen.
    emit frame_->MenuWindow->aboutToShow();
    QStringList entries;
    for (QAction *item : frame_->MenuWindow->actions()) {
        entries << item->text();
    }
    // The first window has no open port, so its entry is the caption alone.
    EXPECT_TRUE(entries.contains(QStringLiteral("&1 New Vexlor Window")));
    EXPECT_TRUE(entries.contains(QStringLiteral("&2 New Vexlor Window \u2014 COM3")));
    // The port is closed here because pty goes away at the end of this test, before TearDown
    // closes the window.
    FormComView(*form).ButtonActive->click();
}

} // namespace
} // namespace vexlor
