// The frame's file commands offscreen: the command-line file, Open, Save and Save As with their
// dialogs, and that each reaches its window through the window's command gate.

#include "frame/form_main.h"

#include "capture/serial.h"
#include "forms/combo_box.h"
#include "monitor/form_com.h"
#include "monitor/form_com_view.h"
#include "sessionfile/session_file.h"
#include "support/scripted_dialogs_qt.h"
#include "support/session_test_files.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vexlor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::DialogCall;
using test::ScriptedDialogs;

// Keeps the event loop running for the whole time, even when nothing is waiting. It serves for
// events that leave no condition to wait for; otherwise processEventsUntil is quicker and
// stricter.
void settle(int ms = 100) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        // A session file on COM3 at 9600 Baud, ASCII send mode, decimal cells, with a log.
        SessionSettings s;
        // Indexes count from 0, so 2 is COM3. Baud index 4 is the entry shown as 9600 Baud.
        s.portIndex = 2;
        s.baudIndex = 4;
        s.sendMode = SendMode::Ascii;
        s.cellFormat = CellFormat::Dec;
        log_ = test::mixedLog(50);
        // The 50 log entries take two bytes each, so the view is 100 bytes long.
        ASSERT_TRUE(saveSession(folder_.file("start.VEX"), s, LogView{log_.data(), 100}).ok());
    }

    void TearDown() override {
        // A test may have closed and released its frame already, or failed before it had one.
        if (frame_) {
            frame_->close();
            frame_.reset();
        }
    }

    // Starts the frame with the command line parameters and waits for its first window.
    void start(const QStringList &parameters = {}) {
        frame_ = std::make_unique<TFormMain>(parameters);
        frame_->resize(800, 600);
        frame_->show();
        ASSERT_TRUE(test::processEventsUntil([&] { return frame_->monitorCount() == 1; }));
        // The result is not checked: a platform may leave the window inactive, and the tests can
        // go on without it. The wait only gives activation up to two seconds to happen.
        test::processEventsUntil([&] { return frame_->isActiveWindow(); }, 2000);
        settle(50);
    }

    QString path(const std::string &name) const {
        return QString::fromStdString(folder_.file(name));
    }

    static Bytes logOf(TFormCom &form) {
        const LogView view = form.SerialThread().view();
        // The bytes are copied out of the view, so the result does not depend on what the window
        // does to its log later.
        return Bytes(view.data, view.data + view.length);
    }

    // The frame is declared last and so is destroyed first, before the dialogs and the folder that
    // it works with.
    ScriptedDialogs dialogs_;
    test::TempFolder folder_;
    Bytes log_;
    std::unique_ptr<TFormMain> frame_;
};

TEST_F(FileCommandsTest, AnExistingCommandLineFileFillsTheFirstWindowAndSaveWritesBack) {
    // Only the first parameter is taken as the start file. The second names a file that does not
    // exist, and no error may come from it.
    start({path("start.VEX"), path("ignored.VEX")});
    EXPECT_TRUE(frame_->OpenAtStart);
    EXPECT_EQ(frame_->StartFile, path("start.VEX"));
    TFormCom *form = frame_->activeMonitor();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "start.VEX");
    EXPECT_EQ(form->FileName, path("start.VEX"));
    EXPECT_EQ(FormComView(*form).ComboPort->currentText(), "COM3");
    EXPECT_EQ(FormComView(*form).ComboBaud->currentText(), "9600 Baud");
    EXPECT_EQ(logOf(*form), log_);
    EXPECT_TRUE(dialogs_.calls.empty());

    // Save writes to the same path without a dialog.
    FormComView(*form).ComboBaud->setCurrentIndex(6);
    // The baud rate was changed first so that the file has to differ afterwards: index 6 in its
    // header proves that Save wrote it, where 4 would be the old content.
    frame_->MenuFileSave->trigger();
    EXPECT_TRUE(dialogs_.calls.empty());
    const Bytes file = test::readBytes(folder_.file("start.VEX"));
    EXPECT_EQ(decodeSessionHeader(file.data(), file.size()).BaudIndex, 6);
}

TEST_F(FileCommandsTest, AMissingCommandLineFileIsReportedBeforeTheFrameAndTheWindowStaysEmpty) {
    // A folder with a matching name exists on the disk but is no file, so it has to be reported
    // just like a missing one.
    fs::create_directory(folder_.path() / "folder.VEX");
    for (const std::string name : {"missing.VEX", "folder.VEX"}) {
        SCOPED_TRACE(name);
        // Starting at true makes the check below fail if the dialog does not appear at all, as
        // only the callback can set it to false.
        bool frameShown = true;
        dialogs_.calls.clear();
        // Visibility has to be noted while the dialog is up. By the time start returns, the frame
        // has been shown and the order can no longer be seen.
        dialogs_.onShow = [&](const DialogCall &call) {
            frameShown = call.owner != nullptr && call.owner->isVisible();
        };
        start({path(name)});
        // The callback refers to frameShown, which ends with this round of the loop, so it must
        // not stay installed.
        dialogs_.onShow = nullptr;

        ASSERT_EQ(dialogs_.calls.size(), 1u);
        EXPECT_EQ(dialogs_.calls[0].kind, DialogCall::Error);
        EXPECT_EQ(dialogs_.calls[0].owner, frame_.get());
        EXPECT_EQ(dialogs_.calls[0].text, "File \"" + path(name) + "\" does not exist.");
        EXPECT_FALSE(frameShown);
        EXPECT_FALSE(frame_->OpenAtStart);
        TFormCom *form = frame_->activeMonitor();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "New Vexlor Window");
        EXPECT_TRUE(form->FileName.isEmpty());
        EXPECT_EQ(form->SerialThread().log().length(), 0);
        frame_->close();
        frame_.reset();
    }
}

TEST_F(FileCommandsTest, EveryActivationLoadsTheStartFileAgainIntoItsNewWindow) {
    start({path("start.VEX")});
    TFormCom *first = frame_->activeMonitor();
    // The monitor form sits inside an MDI subwindow, and that is what has to be closed. The count
    // drops only once events have been processed, hence the wait.
    qobject_cast<QMdiSubWindow *>(first->parentWidget())->close();
    ASSERT_TRUE(test::processEventsUntil([&] { return frame_->monitorCount() == 0; }));

    // Called directly in place of a real activation. With no window left it opens one and loads
    // the start file, as at start-up.
    frame_->FormActivate();
    ASSERT_EQ(frame_->monitorCount(), 1);
    TFormCom *again = frame_->activeMonitor();
    EXPECT_EQ(again->windowTitle(), "start.VEX");
    EXPECT_EQ(logOf(*again), log_);

    // Gone since start-up: the open error in the new, empty window.
    qobject_cast<QMdiSubWindow *>(again->parentWidget())->close();
    ASSERT_TRUE(test::processEventsUntil([&] { return frame_->monitorCount() == 0; }));
    fs::remove(folder_.file("start.VEX"));
    frame_->FormActivate();
    TFormCom *empty = frame_->activeMonitor();
    ASSERT_NE(empty, nullptr);
    const std::vector<DialogCall> errors = dialogs_.callsOf(DialogCall::Error);
    ASSERT_EQ(errors.size(), 1u);
    // At start-up a missing file is the frame's error. Here the file was accepted earlier and
    // fails on loading, so the error belongs to the new window and has the text of a failed open.
    EXPECT_EQ(errors[0].owner, empty);
    EXPECT_EQ(errors[0].text, "Cannot open file \"" + path("start.VEX") + "\"!");
    EXPECT_EQ(empty->windowTitle(), "New Vexlor Window");
}

TEST_F(FileCommandsTest, OpenLoadsIntoANewWindowAndCancelChangesNothing) {
    start();
    dialogs_.answerFile(path("start.VEX"));
    frame_->MenuFileOpen->trigger();
    ASSERT_EQ(frame_->monitorCount(), 2);
    TFormCom *opened = frame_->activeMonitor();
    EXPECT_EQ(opened->windowTitle(), "start.VEX");
    EXPECT_EQ(logOf(*opened), log_);
    // The file goes into a second window even though the first was empty, and that one keeps its
    // caption.
    EXPECT_EQ(frame_->monitorWindows().front()->windowTitle(), "New Vexlor Window");

    ASSERT_EQ(dialogs_.fileDialogs.size(), 1u);
    const forms::FileDialogOptions &dialog = dialogs_.fileDialogs[0];
    EXPECT_EQ(dialogs_.calls[0].kind, DialogCall::OpenFile);
    EXPECT_EQ(dialogs_.calls[0].owner, frame_.get());
    EXPECT_EQ(dialog.title, "Open vexlor file");
    EXPECT_EQ(dialog.filter, "Vexlor files (*.VEX)|*.VEX");
    // The filter is written as description|pattern. The description already has the pattern in
    // parentheses, which is the form Qt expects, so only that part is passed on.
    EXPECT_EQ(forms::qtFileFilter(dialog.filter), "Vexlor files (*.VEX)");
    EXPECT_EQ(dialog.defaultSuffix, ".VEX");
    EXPECT_TRUE(dialog.fileName.isEmpty());

    // Cancelled with no window left: nothing opens, and the menus are brought up to date.
    for (TFormCom *form : frame_->monitorWindows()) {
        qobject_cast<QMdiSubWindow *>(form->parentWidget())->close();
    }
    ASSERT_TRUE(test::processEventsUntil([&] { return frame_->monitorCount() == 0; }));
    frame_->MenuFileSave->setEnabled(true); // stale on purpose
    // The only scripted path was used by the first Open, so this dialog counts as cancelled.
    frame_->MenuFileOpen->trigger();
    EXPECT_EQ(frame_->monitorCount(), 0);
    EXPECT_FALSE(frame_->MenuFileSave->isEnabled());
    EXPECT_FALSE(frame_->MenuFileSaveAs->isEnabled());
}

TEST_F(FileCommandsTest, OpenOfAnUnreadableFileLeavesTheNewWindowEmpty) {
    start();
    dialogs_.answerFile(path("gone.VEX"));
    frame_->MenuFileOpen->trigger();
    // The new window is made before the file is read, so a failed load leaves it open and empty
    // beside the first.
    ASSERT_EQ(frame_->monitorCount(), 2);
    TFormCom *opened = frame_->activeMonitor();
    const std::vector<DialogCall> errors = dialogs_.callsOf(DialogCall::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].owner, opened);
    EXPECT_EQ(errors[0].text, "Cannot open file \"" + path("gone.VEX") + "\"!");
    EXPECT_EQ(opened->windowTitle(), "New Vexlor Window");
}

TEST_F(FileCommandsTest, SaveOfANewWindowAsksOnceThenWritesWithoutAsking) {
    start();
    TFormCom *form = frame_->activeMonitor();
    dialogs_.answerFile(path("saved.VEX"));
    frame_->MenuFileSave->trigger();
    ASSERT_EQ(dialogs_.fileDialogs.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].kind, DialogCall::SaveFile);
    const forms::FileDialogOptions &dialog = dialogs_.fileDialogs[0];
    EXPECT_TRUE(dialog.title.isEmpty()); // the platform's own title
    EXPECT_EQ(dialog.filter, "Vexlor files (*.VEX)|*.VEX");
    EXPECT_EQ(dialog.defaultSuffix, ".VEX");
    EXPECT_TRUE(dialog.confirmOverwrite);
    EXPECT_TRUE(dialog.fileName.isEmpty());
    EXPECT_EQ(form->windowTitle(), "saved.VEX");
    EXPECT_EQ(form->FileName, path("saved.VEX"));
    // Nothing was captured in this window, so this is the size of a session file with an empty
    // log.
    EXPECT_EQ(test::readBytes(folder_.file("saved.VEX")).size(), 1096u);

    FormComView(*form).ComboPort->setCurrentIndex(5);
    frame_->MenuFileSave->trigger();
    // The count is still 1, so the second Save used the name from the first. The port index read
    // back below shows that it did write.
    EXPECT_EQ(dialogs_.fileDialogs.size(), 1u);
    const Bytes file = test::readBytes(folder_.file("saved.VEX"));
    EXPECT_EQ(decodeSessionHeader(file.data(), file.size()).PortIndex, 5);
}

TEST_F(FileCommandsTest, SaveAsOffersTheFilesFolderAndNameAndTheFolderStaysForANewWindow) {
    start({path("start.VEX")});
    // The folder must exist beforehand for the save into it to succeed.
    fs::create_directory(folder_.path() / "other");
    const QString other = QString::fromStdString((folder_.path() / "other" / "copy.VEX").string());
    dialogs_.answerFile(other);
    frame_->MenuFileSaveAs->trigger();
    ASSERT_EQ(dialogs_.fileDialogs.size(), 1u);
    EXPECT_EQ(dialogs_.fileDialogs[0].folder,
              QString::fromStdString(folder_.path().string()) + "/");
    EXPECT_EQ(dialogs_.fileDialogs[0].fileName, "start.VEX");
    EXPECT_EQ(frame_->activeMonitor()->windowTitle(), "copy.VEX");
    // Nothing was changed after loading, so writing the session again must give the same bytes,
    // header and log included.
    EXPECT_EQ(test::readBytes(other.toStdString()), test::readBytes(folder_.file("start.VEX")));

    // A new window without a file: the name is cleared, the folder is the one set last.
    frame_->MenuFileNew->trigger();
    frame_->MenuFileSaveAs->trigger(); // cancelled
    ASSERT_EQ(dialogs_.fileDialogs.size(), 2u);
    EXPECT_TRUE(dialogs_.fileDialogs[1].fileName.isEmpty());
    // This is still the folder of start.VEX and not "other": the folder comes from what was
    // offered to the dialog before, and the path chosen there does not change it.
    EXPECT_EQ(dialogs_.fileDialogs[1].folder,
              QString::fromStdString(folder_.path().string()) + "/");
    EXPECT_EQ(frame_->activeMonitor()->windowTitle(), "New Vexlor Window");
}

TEST_F(FileCommandsTest, AFailedSaveAsLeavesCaptionAndFileName) {
    start({path("start.VEX")});
    // "plain" is a regular file, so a path that uses it as a folder cannot be created and the save
    // is sure to fail.
    test::writeBytes(folder_.file("plain"), {1});
    dialogs_.answerFile(path("plain/x.VEX"));
    frame_->MenuFileSaveAs->trigger();
    TFormCom *form = frame_->activeMonitor();
    const std::vector<DialogCall> errors = dialogs_.callsOf(DialogCall::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].owner, form);
    // Caption and file name may change only after a successful write. Otherwise the next Save
    // would go to a path that could not be written.
    EXPECT_EQ(form->windowTitle(), "start.VEX");
    EXPECT_EQ(form->FileName, path("start.VEX"));
}

TEST_F(FileCommandsTest, SaveWithoutAWindowDoesNothing) {
    start();
    qobject_cast<QMdiSubWindow *>(frame_->activeMonitor()->parentWidget())->close();
    ASSERT_TRUE(test::processEventsUntil([&] { return frame_->monitorCount() == 0; }));
    // The handlers are called directly because triggering a disabled menu action does nothing in
    // Qt. This way their own check for a missing window is reached.
    frame_->MenuFileSaveClick();
    frame_->MenuFileSaveAsClick();
    EXPECT_TRUE(dialogs_.calls.empty());
}

} // namespace
} // namespace vexlor
