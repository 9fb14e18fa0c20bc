// The Sequences dock over a pseudo-terminal: items sent by their button and by Ctrl+1, a repeat
// that ends by its count and one the end of the session stops, an answer the device's request
// calls for (and none once its switch is off), a file sent whole with the dock's progress, the
// port's remembered sequence file in a new window, and lines typed in the file's syntax.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"
#include "monitor/sequences_dock.h"

#include "capture/capture_log.h"
#include "capture/serial.h"
#include "convert/cell_format.h"
#include "forms/toolbar_button.h"
#include "monitor/log_view.h"
#include "sequence/answer_engine.h"
#include "sequence/sequence_driver.h"
#include "sequence/sequence_set.h"
#include "sessionfile/marks_trailer.h"
#include "support/pty_pair.h"
#include "support/scripted_dialogs_qt.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::DialogCall;
using test::ScriptedDialogs;

// Each test drives a real window against a pseudo-terminal mapped as port 1, so sent bytes can be
// checked twice: in the window's log and at the far end of the line. Dialog answers are queued
// before the action that asks for them. Afterwards a test either waits on a condition while events
// are processed, or runs the window's tick by hand, and only then looks at the dock, the driver or
// the log.
constexpr int kWaitMs = 20000; // generous: a loaded machine, a sanitizer build

// The log holds pairs, a tag and then the byte it belongs to, so the loop steps by two and skips a
// last tag without its byte. With LogIn 'P' LogOut 'h' in the log, asking for LogOut gives just
// 'h'.
Bytes logged(const TFormCom &form, std::uint8_t tag) {
    const LogView log = form.SerialThread().view();
    Bytes bytes;
    for (std::int32_t i = 0; i + 1 < log.length; i += 2) {
        if (log.data[i] == tag) {
            bytes.push_back(log.data[i + 1]);
        }
    }
    return bytes;
}

Bytes bytesOf(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

class SequencesGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        // The test's name is part of the folder's, so tests of one run don't meet each other's
        // files.
        folder_ =
            std::filesystem::temp_directory_path() /
            ("vexlor-seq-gui-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // The window goes before the folder does, so no open form is left working with files that
        // are being removed. The error_code overload keeps a failed removal from throwing out of
        // the teardown.
        close();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // A sequence file of the test's own.
    QString writeFile(const std::string &name, const std::string &text) {
        const std::filesystem::path path = folder_ / name;
        // Binary mode keeps line ends as the test wrote them, which matters where a file's exact
        // bytes are compared. The stream is a temporary: it is flushed and closed at the end of
        // this statement, before the path is handed to a reader.
        std::ofstream(path, std::ios::binary) << text;
        return QString::fromStdString(path.string());
    }

    // Builds a new window each time, so a test can call it again after close(). It returns void
    // because the ASSERT macros leave a function by a plain return.
    void open() {
        form_ = std::make_unique<TFormCom>();
        form_->show();
        FormComView(*form_).ButtonActive->click();
        ASSERT_TRUE(form_->SerialThread().active());
        form_->tick().run();
    }
    // May be called twice: a test can close its window early and TearDown still calls this,
    // finding form_ null. A window already closed is only destroyed.
    void close() {
        if (form_ && !form_->isClosed()) {
            form_->close();
        }
        form_.reset();
    }
    // Loads through the dock's Load button, as the user does.
    void loadThroughDock(const QString &path) {
        // The answer must be queued first, since the handler below asks for the file during the
        // call.
        dialogs_.answerFile(path);
        form_->MenuSequencesLoadClick();
        ASSERT_EQ(form_->sequenceFile(), path);
    }
    bool waitFor(const std::function<bool()> &done) {
        return test::processEventsUntil(done, kWaitMs);
    }

    std::filesystem::path folder_;
    test::PtyPair pty_;
    // Declared after pty_ because its initializer needs the device path. Members are destroyed in
    // reverse order, so form_ goes first, while the mapping and the terminal still exist.
    test::ScopedComMapping com1_{1, pty_.devicePath()};
    ScriptedDialogs dialogs_;
    std::unique_ptr<TFormCom> form_;
};

TEST_F(SequencesGuiTest, AnItemGoesOutByItsButtonAndByCtrl1AndIsLoggedAsTransmitted) {
    open();
    // The doubled backslashes put the escapes \r\n into the file as four characters, for the
    // sequence parser to turn into two bytes; the single \n ends the file's line.
    loadThroughDock(writeFile("a.seq", "item Hello = text:hi\\r\\n\n"
                                       "item Poll = hex:01 03 00 00 00 01 ; crc=crc-16/modbus\n"));
    SequencesDockView dock(*FormComView(*form_).DockSequences);
    ASSERT_EQ(dock.items()->rowCount(), 2);
    EXPECT_TRUE(FormComView(*form_).DockSequences->isVisible());
    // The cell shows the bytes as they will be sent, check included. The CRC of these six bytes is
    // 0A84 hex, and Modbus sends the low byte first, hence 84 0A.
    EXPECT_EQ(dock.items()->item(1, 2)->text(), QStringLiteral("01 03 00 00 00 01 84 0A"));
    EXPECT_EQ(FormComView(*form_).MenuSequenceKeys[0]->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_FALSE(FormComView(*form_).MenuSequenceKeys[2]->isEnabled()); // no third item

    // Sent in the reverse of the file's order, so the expected bytes show that each control
    // reaches its own item and that the order of the requests is kept.
    dock.sendButton(1)->click();
    FormComView(*form_).MenuSequenceKeys[0]->trigger();
    const Bytes want{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A, 'h', 'i', '\r', '\n'};
    // Waits for at least the 8 + 4 bytes expected; the exact comparison that follows then reports
    // any surplus.
    ASSERT_TRUE(waitFor([&] { return logged(*form_, LogOut).size() >= want.size(); }));
    EXPECT_EQ(logged(*form_, LogOut), want);
    EXPECT_EQ(pty_.receive(want.size(), kWaitMs), want);
}

TEST_F(SequencesGuiTest, NothingGoesOutWhileTheSessionIsInactive) {
    open();
    loadThroughDock(writeFile("a.seq", "item Hello = text:hi\n"));
    FormComView(*form_).ButtonActive->click(); // off
    ASSERT_FALSE(form_->SerialThread().active());
    form_->tick().run();
    SequencesDockView dock(*FormComView(*form_).DockSequences);
    EXPECT_FALSE(dock.sendButton(0)->isEnabled());
    // The menu action is a second way to send, so it is tried as well as the disabled button.
    FormComView(*form_).MenuSequenceKeys[0]->trigger();
    form_->tick().run();
    // Both checks are needed: nothing was logged as sent, and nothing is queued to go out at the
    // next activation.
    EXPECT_EQ(form_->sendBytesWaiting(), 0u);
    EXPECT_TRUE(logged(*form_, LogOut).empty());
}

TEST_F(SequencesGuiTest, ARepeatEndsByItsCountAndTheSessionsEndStopsOneWithout) {
    open();
    loadThroughDock(writeFile("r.seq", "item Tick = text:T ; every=20 ; count=3\n"
                                       "item Beat = text:B ; every=20\n"));
    SequencesDockView dock(*FormComView(*form_).DockSequences);
    ASSERT_NE(dock.repeatButton(0), nullptr);
    dock.repeatButton(0)->click();
    // The copies are handed on by the window's tick: events are processed while they go.
    ASSERT_TRUE(waitFor([&] { return !form_->sequenceDriver().repeating("Tick"); }));
    // The repeat being over means the driver has handed on its last copy, not that the copy is
    // logged yet, so the log gets a wait of its own.
    ASSERT_TRUE(waitFor([&] { return logged(*form_, LogOut).size() >= 3; }));
    EXPECT_EQ(pty_.receive(3, kWaitMs), bytesOf("TTT"));
    // The tick brings the button in line with the driver before its state is read.
    form_->tick().run();
    EXPECT_FALSE(dock.repeatButton(0)->isChecked());
    EXPECT_EQ(logged(*form_, LogOut), bytesOf("TTT"));

    dock.repeatButton(1)->click();
    // Three T from the first repeat and at least two B: a second B shows that the item really
    // repeats.
    ASSERT_TRUE(waitFor([&] { return logged(*form_, LogOut).size() >= 5; }));
    EXPECT_TRUE(dock.repeatButton(1)->isChecked());
    FormComView(*form_).ButtonActive->click(); // the session ends
    form_->tick().run();
    EXPECT_FALSE(form_->sequenceDriver().repeating("Beat"));
    EXPECT_FALSE(dock.repeatButton(1)->isChecked());
}

TEST_F(SequencesGuiTest, TheDevicesRequestIsAnsweredAndCountedUntilTheRuleIsSwitchedOff) {
    open();
    loadThroughDock(writeFile("p.seq", "item Pong = text:PONG\\r\\n\n"
                                       "answer text:PING\\r\\n => Pong\n"));
    SequencesDockView dock(*FormComView(*form_).DockSequences);
    ASSERT_EQ(dock.rules()->rowCount(), 1);
    // The request split over two writes: the match spans the reads it came in.
    pty_.send(std::string("PI"));
    // Waiting until the first two bytes are logged keeps the halves apart; sent back to back they
    // could arrive in one read.
    ASSERT_TRUE(waitFor([&] { return logged(*form_, LogIn).size() == 2; }));
    pty_.send(std::string("NG\r\n"));
    EXPECT_EQ(pty_.receive(6, kWaitMs), bytesOf("PONG\r\n"));
    ASSERT_TRUE(waitFor([&] {
        form_->tick().run();
        return dock.rules()->item(0, 4)->text() == QStringLiteral("1");
    }));

    // Changing the check state in code emits the table's item change signal just as a click does.
    dock.rules()->item(0, 0)->setCheckState(Qt::Unchecked); // the user's click on the switch
    ASSERT_NE(form_->answerEngine(), nullptr);
    EXPECT_FALSE(form_->answerEngine()->enabled(0));
    pty_.send(std::string("PING\r\nEND"));
    // 6 bytes of the first request plus 9 of this one. END follows the second request, so once it
    // is logged the whole request has been received.
    ASSERT_TRUE(waitFor([&] { return logged(*form_, LogIn).size() == 6 + 9; }));
    form_->tick().run();
    EXPECT_EQ(form_->answerEngine()->hits(0), 1u);
    EXPECT_EQ(logged(*form_, LogOut), bytesOf("PONG\r\n"));
    EXPECT_FALSE(form_->sequenceSet().rules[0].enabled); // a save keeps the switch
}

TEST_F(SequencesGuiTest, AFileIsSentWholeWithItsProgressAndAMissingOneIsRefused) {
    open();
    std::string content;
    // The alphabet repeats every 26 bytes, so a block lost or out of place would usually show in
    // the comparison, not only in the length.
    for (int i = 0; i < 3000; ++i) {
        content.push_back(static_cast<char>('a' + i % 26));
    }
    // Two questions are answered in the order they are asked: the file, then the pause.
    dialogs_.answerFile(writeFile("payload.bin", content));
    dialogs_.answerText(QStringLiteral("0")); // no pause between lines
    form_->MenuActionSendFileClick();
    SequencesDockView dock(*FormComView(*form_).DockSequences);
    EXPECT_TRUE(FormComView(*form_).DockSequences->isVisible());
    EXPECT_TRUE(SequencesDockView(*FormComView(*form_).DockSequences).fileRow()->isVisible());
    // The blocks are handed on by the window's tick: events are processed while they go.
    ASSERT_TRUE(waitFor(
        [&] { return form_->sequenceDriver().fileStatus().state == FileSendStatus::State::Done; }));
    ASSERT_TRUE(waitFor([&] { return logged(*form_, LogOut).size() >= content.size(); }));
    // Compared inside EXPECT_TRUE so that a failure doesn't print thousands of bytes.
    EXPECT_TRUE(logged(*form_, LogOut) == bytesOf(content));
    const Bytes got = pty_.receive(content.size(), kWaitMs);
    EXPECT_EQ(got.size(), content.size());
    EXPECT_TRUE(got == bytesOf(content));
    form_->tick().run();
    EXPECT_TRUE(dock.fileText()->text().startsWith(QStringLiteral("Sent ")))
        << dock.fileText()->text().toStdString();
    EXPECT_FALSE(dock.fileCancel()->isVisible());

    // Forgets the dialogs of the successful send, so the count below covers the refused one alone.
    dialogs_.calls.clear();
    dialogs_.answerFile(QString::fromStdString((folder_ / "gone.bin").string()));
    dialogs_.answerText(QStringLiteral("0"));
    form_->MenuActionSendFileClick();
    ASSERT_EQ(std::count_if(dialogs_.calls.begin(), dialogs_.calls.end(),
                            [](const DialogCall &c) { return c.kind == DialogCall::Error; }),
              1);
    const auto error =
        std::find_if(dialogs_.calls.begin(), dialogs_.calls.end(),
                     [](const DialogCall &c) { return c.kind == DialogCall::Error; });
    EXPECT_TRUE(error->text.contains(QStringLiteral("gone.bin"))) << error->text.toStdString();
}

TEST_F(SequencesGuiTest, AFileWithAPausePerLineGoesALineAtATimeAndABadPauseIsRefused) {
    open();
    const QString path = writeFile("lines.txt", "one\ntwo\nthree\n");
    dialogs_.answerFile(path);
    dialogs_.answerText(QStringLiteral("-5"));
    form_->MenuActionSendFileClick();
    // A refused pause must leave the driver untouched: still Idle, with the error as the last
    // dialog shown.
    EXPECT_EQ(form_->sequenceDriver().fileStatus().state, FileSendStatus::State::Idle);
    ASSERT_FALSE(dialogs_.calls.empty());
    EXPECT_EQ(dialogs_.calls.back().kind, DialogCall::Error);

    dialogs_.answerFile(path);
    dialogs_.answerText(QStringLiteral("30"));
    // Taken before the send starts, so the measured time includes every pause. Three lines have
    // two gaps, 2 x 30 = 60 ms; there is no upper limit, as a busy machine may take longer.
    const auto started = std::chrono::steady_clock::now();
    form_->MenuActionSendFileClick();
    ASSERT_TRUE(waitFor(
        [&] { return form_->sequenceDriver().fileStatus().state == FileSendStatus::State::Done; }));
    // Two pauses at least stood between the three lines.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(60));
    // The lines with their ends are 4 + 4 + 6 = 14 bytes.
    ASSERT_TRUE(waitFor([&] { return logged(*form_, LogOut).size() >= 14; }));
    EXPECT_EQ(logged(*form_, LogOut), bytesOf("one\ntwo\nthree\n"));
}

TEST_F(SequencesGuiTest, TheLastFileOfAPortIsLoadedIntoTheNextWindowForIt) {
    open();
    const QString path = writeFile("remembered.seq", "item Hello = text:hi\n");
    loadThroughDock(path);
    close();
    // Nothing is loaded by hand this time, so the file can only come from what the first window
    // left behind.
    open();
    EXPECT_EQ(form_->sequenceFile(), path);
    ASSERT_EQ(form_->sequenceSet().items.size(), 1u);
    EXPECT_EQ(form_->sequenceSet().items[0].name, "Hello");
}

TEST_F(SequencesGuiTest, LinesTypedInTheFilesSyntaxAddAndEditAndABadOneSaysWhy) {
    open();
    dialogs_.answerText(QStringLiteral("item Hello = text:hi"));
    // An index of -1 adds a line, while 0 further down replaces the first item. The same call also
    // takes the answer line next, so for an added line its own first word decides between item and
    // rule.
    form_->editSequenceLine(false, -1);
    dialogs_.answerText(QStringLiteral("answer text:x => Hello ; delay=5"));
    form_->editSequenceLine(false, -1);
    ASSERT_EQ(form_->sequenceSet().items.size(), 1u);
    ASSERT_EQ(form_->sequenceSet().rules.size(), 1u);
    EXPECT_EQ(form_->sequenceSet().rules[0].delayMs, 5u);

    // Editing offers the line as the file writes it.
    dialogs_.onShow = [](const DialogCall &call) {
        if (call.kind == DialogCall::AskText) {
            EXPECT_TRUE(call.text.contains(QStringLiteral("sequence file")));
        }
    };
    dialogs_.answerText(QStringLiteral("item Hello = hex:41 42"));
    form_->editSequenceLine(false, 0);
    // The body is kept without its hex: prefix.
    EXPECT_EQ(form_->sequenceSet().items[0].body, "41 42");

    dialogs_.calls.clear();
    // A single hex digit is half a byte, so the line is refused and the set keeps its one item.
    dialogs_.answerText(QStringLiteral("item Bad = hex:4"));
    form_->editSequenceLine(false, -1);
    EXPECT_EQ(form_->sequenceSet().items.size(), 1u);
    const auto error =
        std::find_if(dialogs_.calls.begin(), dialogs_.calls.end(),
                     [](const DialogCall &c) { return c.kind == DialogCall::Error; });
    ASSERT_NE(error, dialogs_.calls.end());
    EXPECT_TRUE(error->text.contains(QStringLiteral("line 1"))) << error->text.toStdString();
}

// An answer with "mark" marks the request's last byte in the log view; the mark goes into the
// session file, shows again in the window that loads it, stays when that window saves again,
// and goes with the log at Clear.
TEST_F(SequencesGuiTest, AnAnswersMarkShowsInTheLogAndTravelsWithTheSession) {
    open();
    // The pointer position worked out below is on the first row, so entry 5 has to fit there.
    form_->resize(900, 600); // a row holds the request and its answer
    QCoreApplication::processEvents();
    loadThroughDock(writeFile("m.seq", "item Pong = text:PONG\\r\\n\n"
                                       "answer text:PING\\r\\n => Pong ; mark\n"));
    pty_.send(std::string("PING\r\n"));
    EXPECT_EQ(pty_.receive(6, kWaitMs), bytesOf("PONG\r\n"));
    const LogViewPanel &view = *FormComView(*form_).PanelIn;
    ASSERT_TRUE(waitFor([&] {
        form_->tick().run();
        // Entries count from 0 over the whole log: PING takes 0 to 3, \r is 4 and \n is 5, the
        // request's last byte. Entry 4 must stay unmarked.
        return view.answerMarked(5);
    }));
    EXPECT_FALSE(view.answerMarked(4));
    // Each entry takes its cell and one column of space. With cells 2 wide, entry 5 starts 5 x 3 =
    // 15 columns after the prefix; the 2 extra pixels and half a row's height put the point inside
    // it.
    const QPoint onEntry5(
        (view.prefixColumns() + 5 * (cellWidth(view.cellFormat()) + 1)) * view.charWidth() + 2,
        view.rowHeight() / 2);
    ASSERT_EQ(view.entryAt(onEntry5), std::optional<std::int64_t>(5));
    EXPECT_TRUE(view.toolTipAt(onEntry5).contains(QStringLiteral("Marked by an answer")));

    const QString first = QString::fromStdString((folder_ / "first.VEX").string());
    ASSERT_TRUE(form_->SaveToFile(first));
    close();
    auto other = std::make_unique<TFormCom>();
    other->LoadFromFile(first);
    EXPECT_TRUE(FormComView(*other).PanelIn->answerMarked(5));
    const QString second = QString::fromStdString((folder_ / "second.VEX").string());
    ASSERT_TRUE(other->SaveToFile(second));
    const std::int32_t logLength = other->SerialThread().log().length();
    // Read straight from the file the second window wrote, so this checks the saved mark itself,
    // not what a window shows.
    EXPECT_EQ(readMarksTrailer(second.toStdString(), logLength).entries,
              std::vector<std::int32_t>{5});

    dialogs_.answer(true); // Clear all logs? Yes
    other->ButtonClearClick();
    EXPECT_FALSE(FormComView(*other).PanelIn->answerMarked(5));
    other->close();
}

TEST_F(SequencesGuiTest, ASessionFileCarriesTheSetInUseToAnotherWindow) {
    open();
    loadThroughDock(writeFile("s.seq", "item Hello = text:hi ; every=100\n"
                                       "answer regex:T=[0-9]+ => Hello ; once\n"));
    // A copy, because close() destroys the window that owns the set.
    const SequenceSet before = form_->sequenceSet();
    const QString session = QString::fromStdString((folder_ / "with.VEX").string());
    ASSERT_TRUE(form_->SaveToFile(session));
    close();

    // Without this the new window could load s.seq by itself, as the port's last file, and the
    // comparison would prove nothing about the session file. The check for an empty set below
    // confirms the clean start.
    test::clearSettings(); // another machine: no sequence file remembered for COM1
    auto other = std::make_unique<TFormCom>();
    ASSERT_TRUE(other->sequenceSet().items.empty());
    other->LoadFromFile(session);
    EXPECT_EQ(other->sequenceSet(), before);
    SequencesDockView dock(*FormComView(*other).DockSequences);
    EXPECT_EQ(dock.source()->text(), QStringLiteral("From with.VEX"));
    ASSERT_NE(other->answerEngine(), nullptr); // its answers are live again
    other->close();
}

} // namespace
} // namespace vexlor
