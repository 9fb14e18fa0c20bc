// Closing a monitor window whose log holds entries not saved since the last save or load asks
// "Save the capture of COM1 (N bytes captured) before closing?": Save writes the file (asking for
// one when the window has none) and closes, Discard closes, Cancel keeps the window capturing. Long
// saves, loads and exports show a progress box whose Cancel leaves the old file and the window as
// they were.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "capture/capture_log.h"
#include "capture/serial.h"
#include "forms/combo_box.h"
#include "forms/progress_task.h"
#include "forms/status_bar.h"
#include "forms/toolbar_button.h"
#include "sessionfile/session_file.h"
#include "sessionfile/stamp_trailer.h"
#include "support/scripted_dialogs_qt.h"
#include "support/session_test_files.h"

#include <QAction>
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using forms::SaveAnswer;
using test::Bytes;
using test::DialogCall;

class ClosePromptTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtApp(); }

    void TearDown() override {
        forms::setProgressDelay(500);
        for (auto &form : forms_) {
            if (!form->isClosed()) {
                form->markCloseAnswered();
                form->close();
            }
        }
    }

    TFormCom &makeForm() {
        forms_.push_back(std::make_unique<TFormCom>());
        forms_.back()->show();
        QCoreApplication::processEvents();
        return *forms_.back();
    }

    QString path(const std::string &name) const {
        return QString::fromStdString(folder_.file(name));
    }

    // Appends received entries to a log whose loop was never active (quiescent).
    static void capture(TFormCom &form, const Bytes &data) {
        form.SerialThread().log().append(LogIn, data.data(), static_cast<int>(data.size()));
    }

    static Bytes logOf(TFormCom &form) {
        const LogView view = form.SerialThread().view();
        return Bytes(view.data, view.data + view.length);
    }

    test::ScriptedDialogs dialogs_;
    test::TempFolder folder_;
    std::vector<std::unique_ptr<TFormCom>> forms_;
};

TEST_F(ClosePromptTest, TheQuestionNamesThePortAndTheCapturedBytes) {
    TFormCom &form = makeForm();
    FormComView(form).ComboPort->setCurrentIndex(2);
    capture(form, Bytes(1234, 'a'));
    EXPECT_TRUE(form.hasUnsavedCapture());
    EXPECT_EQ(form.saveQuestion(),
              "Save the capture of COM3 (1234 bytes captured) before closing?");
    // The usage panel counts the log's bytes (two per entry); its tip gives the same count as
    // the question beside them.
    const QString tip =
        QStringLiteral("1234 bytes captured; the log uses 2468 of its %1 bytes, two per captured "
                       "byte")
            .arg(form.SerialThread().log().size());
    EXPECT_TRUE(test::processEventsUntil([&] {
        form.tick().run();
        return FormComView(form).StatusBar->panelToolTip(2) == tip;
    })) << FormComView(form).StatusBar->panelToolTip(2).toStdString();
    EXPECT_TRUE(FormComView(form).StatusBar->panelText(2).startsWith(QStringLiteral("2468 of ")))
        << FormComView(form).StatusBar->panelText(2).toStdString();
}

TEST_F(ClosePromptTest, EachAnswerOnClosingTheWindow) {
    struct Case {
        const char *what;
        bool hasFile;                     // saved once before the last capture
        std::optional<SaveAnswer> answer; // none: no question expected
        QString saveAsPath;               // answered in the Save As dialog; empty: cancelled
        bool closes;
        bool fileHasCapture; // the file holds the whole log afterwards
    };
    const QString picked = path("picked.VEX");
    const Case cases[] = {
        {"discard", false, SaveAnswer::Discard, {}, true, false},
        {"cancel", false, SaveAnswer::Cancel, {}, false, false},
        {"save to the window's file", true, SaveAnswer::Save, {}, true, true},
        {"save as for a new window", false, SaveAnswer::Save, picked, true, true},
        {"save as cancelled", false, SaveAnswer::Save, {}, false, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs_.calls.clear();
        TFormCom &form = makeForm();
        const QString own = path("own" + std::to_string(n++) + ".VEX");
        capture(form, {'A', 'B'});
        if (c.hasFile) {
            ASSERT_TRUE(form.SaveToFile(own));
            EXPECT_FALSE(form.hasUnsavedCapture());
        }
        capture(form, {'C'}); // captured after the last save
        if (c.answer) {
            dialogs_.answerSave(*c.answer);
        }
        if (*c.answer == SaveAnswer::Save && !c.hasFile) {
            dialogs_.answerFile(c.saveAsPath);
        }

        EXPECT_EQ(form.close(), c.closes);
        EXPECT_EQ(form.isClosed(), c.closes);
        const std::vector<DialogCall> asked = dialogs_.callsOf(DialogCall::AskSave);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].owner, &form);
        EXPECT_EQ(asked[0].text, "Save the capture of COM1 (3 bytes captured) before closing?");
        EXPECT_EQ(dialogs_.callsOf(DialogCall::SaveFile).size(),
                  *c.answer == SaveAnswer::Save && !c.hasFile ? 1u : 0u);
        if (c.fileHasCapture) {
            const QString written = c.hasFile ? own : c.saveAsPath;
            const Bytes file = test::readBytes(written.toStdString());
            ASSERT_GE(file.size(), 1096u + 6u);
            EXPECT_EQ(Bytes(file.begin() + 1096, file.begin() + 1096 + 6),
                      (Bytes{LogIn, 'A', LogIn, 'B', LogIn, 'C'}));
            // The rest is the capture's times, and nothing else.
            EXPECT_EQ(readStampTrailer(written.toStdString(), 6).status, TrailerStatus::Ok);
        }
        if (!c.closes) {
            EXPECT_EQ(logOf(form).size(), 6u); // the capture is still there
            EXPECT_TRUE(form.tick().running());
        }
    }
}

TEST_F(ClosePromptTest, NoQuestionForAnEmptyOrUnchangedLog) {
    TFormCom &empty = makeForm();
    EXPECT_TRUE(empty.close());

    // Saved, then loaded into another window: both hold exactly what the file holds.
    TFormCom &saved = makeForm();
    capture(saved, {'x', 'y'});
    ASSERT_TRUE(saved.SaveToFile(path("s.VEX")));
    TFormCom &loaded = makeForm();
    loaded.LoadFromFile(path("s.VEX"));
    ASSERT_EQ(logOf(loaded).size(), 4u);
    EXPECT_TRUE(saved.close());
    EXPECT_TRUE(loaded.close());

    // After Clear the log is new and empty again.
    TFormCom &cleared = makeForm();
    capture(cleared, {'z'});
    dialogs_.answer(true); // "Clear all logs?"
    FormComView(cleared).ButtonClear->click();
    ASSERT_EQ(cleared.SerialThread().view().length, 0);
    EXPECT_TRUE(cleared.close());
    EXPECT_TRUE(dialogs_.callsOf(DialogCall::AskSave).empty());
}

// The progress box shows at once here (delay 0); a box cancelled from the start stops the work
// before its first block, so the outcome does not depend on how fast the disk is.
TEST_F(ClosePromptTest, CancelledProgressLeavesTheOldFileAndTheWindowAsTheyWere) {
    forms::setProgressDelay(0);
    dialogs_.cancelProgress = true;
    const Bytes old = {'o', 'l', 'd'};
    test::writeBytes(folder_.file("keep.VEX"), old);
    test::writeBytes(folder_.file("keep.LOG"), old);

    TFormCom &form = makeForm();
    capture(form, Bytes(5000, 'q'));
    EXPECT_FALSE(form.SaveToFile(path("keep.VEX")));
    EXPECT_EQ(test::readBytes(folder_.file("keep.VEX")), old);
    EXPECT_EQ(form.windowTitle(), "New Vexlor Window");
    EXPECT_TRUE(form.FileName.isEmpty());
    EXPECT_TRUE(form.hasUnsavedCapture());

    dialogs_.answerFile(path("keep.LOG"));
    FormComView(form).MenuActionExport->trigger();
    EXPECT_EQ(test::readBytes(folder_.file("keep.LOG")), old);

    // A cancelled load leaves the window's settings and an empty log.
    const Bytes log = test::mixedLog(100);
    ASSERT_TRUE(saveSession(folder_.file("other.VEX"), {},
                            LogView{log.data(), static_cast<std::int32_t>(log.size())})
                    .ok());
    TFormCom &loader = makeForm();
    loader.LoadFromFile(path("other.VEX"));
    EXPECT_EQ(loader.SerialThread().view().length, 0);
    EXPECT_EQ(loader.windowTitle(), "New Vexlor Window");

    // No temporary file left behind, no error box: the user asked for it.
    EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"keep.LOG", "keep.VEX", "other.VEX"}));
    EXPECT_EQ(dialogs_.callsOf(DialogCall::Progress).size(), 3u);
    EXPECT_TRUE(dialogs_.callsOf(DialogCall::Error).empty());
}

TEST_F(ClosePromptTest, ProgressReachesTheEndOfASaveThatRunsToTheEnd) {
    forms::setProgressDelay(0);
    TFormCom &form = makeForm();
    capture(form, Bytes(3000, 'r'));
    ASSERT_TRUE(form.SaveToFile(path("whole.VEX")));
    const std::vector<DialogCall> boxes = dialogs_.callsOf(DialogCall::Progress);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, &form);
    EXPECT_EQ(boxes[0].text, "Saving \"whole.VEX\"...");
    // The box learns of the last block before it goes (the loop polls until the job ends).
    EXPECT_EQ(dialogs_.progressTotal, 6000);
    const Bytes file = test::readBytes(folder_.file("whole.VEX"));
    EXPECT_EQ(decodeSessionHeader(file.data(), file.size()).LogLength, 6000);
    EXPECT_EQ(readStampTrailer(folder_.file("whole.VEX"), 6000).status, TrailerStatus::Ok);
    EXPECT_EQ(form.windowTitle(), "whole.VEX");
}

} // namespace
} // namespace vexlor
