// The monitor window's session file offscreen: the exact bytes of a save, round trips of every
// setting through two windows, damaged files that load safely, saves that fail without changing
// the window or the old file, and a save while the session captures and forwards.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"
#include "monitor/log_view.h"

#include "capture/serial.h"
#include "components/real_scroll_bar.h"
#include "forms/combo_box.h"
#include "forms/status_bar.h"
#include "forms/toolbar_button.h"
#include "serialport/serial_port.h"
#include "sessionfile/session_file.h"
#include "sessionfile/stamp_trailer.h"
#include "support/fake_serial_port.h"
#include "support/pty_pair.h"
#include "support/scripted_dialogs_qt.h"
#include "support/session_test_files.h"

#include <QAction>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexlor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::DialogCall;
using test::ScriptedDialogs;

// Shared setup for the tests below. Windows made here open ports from bank_ instead of real ones,
// their message boxes are looked up in dialogs_.calls, and their files are placed in folder_. A
// test gets windows from makeForm or formWithLog and may hold several at once, for example one
// that saves and one that loads.
class SessionFileGuiTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtApp(); }

    // Windows go before the rest of the fixture: each one still open is closed, then all are
    // destroyed while bank_, dialogs_ and folder_ exist. The isClosed check is needed because a
    // test may close its own windows, as the damaged-files test does after each case.
    void TearDown() override {
        for (auto &form : forms_) {
            if (!form->isClosed()) {
                form->close();
            }
        }
        forms_.clear();
    }

    // With maxLogSize 0 the window gets a null TSerial; a positive value hands it a TSerial whose
    // log is capped at that many bytes. The returned reference stays valid when later calls grow
    // forms_, since the vector moves the unique_ptrs and not the windows they own.
    TFormCom &makeForm(std::int32_t maxLogSize = 0) {
        forms_.push_back(std::make_unique<TFormCom>(
            nullptr, bank_.opener(),
            maxLogSize > 0 ? std::make_unique<TSerial>(maxLogSize) : nullptr));
        forms_.back()->show();
        return *forms_.back();
    }

    QString path(const std::string &name) const {
        return QString::fromStdString(folder_.file(name));
    }

    // A window that has loaded a file holding log (written by the core's writer).
    TFormCom &formWithLog(const Bytes &log, const std::string &name = "seed.VEX") {
        // A second call with the same name overwrites the earlier seed file. That is harmless to a
        // window that has already loaded it, and the round-trip test does so for each of its
        // cases.
        const std::string seed = folder_.file(name);
        // The seed is written with default settings and no times, so the window starts without
        // stamps and its next save is just the header and the log.
        EXPECT_TRUE(
            saveSession(seed, {}, LogView{log.data(), static_cast<std::int32_t>(log.size())}).ok());
        TFormCom &form = makeForm();
        form.LoadFromFile(QString::fromStdString(seed));
        EXPECT_EQ(logOf(form), log);
        return form;
    }

    // Copies the bytes out of the view, so the result can still be compared after the window has
    // loaded, captured or closed.
    static Bytes logOf(TFormCom &form) {
        const LogView view = form.SerialThread().view();
        return Bytes(view.data, view.data + view.length);
    }

    test::FakePortBank bank_;
    ScriptedDialogs dialogs_;
    test::TempFolder folder_;
    // Declared last, so that even without TearDown the windows would be destroyed before the
    // members they were built on.
    std::vector<std::unique_ptr<TFormCom>> forms_;
};

// What the window shows of its settings, in the file's terms.
SessionSettings shownSettings(TFormCom &form) {
    SessionSettings shown;
    shown.portIndex = FormComView(form).ComboPort->currentIndex();
    shown.baudIndex = FormComView(form).ComboBaud->currentIndex();
    shown.dataBitsIndex = FormComView(form).ComboData->currentIndex();
    shown.parityIndex = FormComView(form).ComboParity->currentIndex();
    shown.handshakeIndex = FormComView(form).ComboHS->currentIndex();
    shown.thruIndex = FormComView(form).ComboThru->currentIndex();
    // Two values are read by elimination: Ascii means that Hex is not down, and Bin means that
    // neither Hex nor Dec is down. A window with no button down would therefore read as Ascii and
    // Bin, which is why expectShows also checks the buttons themselves.
    shown.sendMode = FormComView(form).ButtonSendHex->downState() ? SendMode::Hex : SendMode::Ascii;
    shown.cellFormat = FormComView(form).ButtonHex->downState()   ? CellFormat::Hex
                       : FormComView(form).ButtonDec->downState() ? CellFormat::Dec
                                                                  : CellFormat::Bin;
    shown.showAscii = FormComView(form).ButtonASCII->downState();
    return shown;
}

// Uses EXPECT throughout, so one run reports every setting that differs instead of stopping at the
// first.
void expectShows(TFormCom &form, const SessionSettings &want) {
    const SessionSettings shown = shownSettings(form);
    EXPECT_EQ(shown.portIndex, want.portIndex);
    EXPECT_EQ(shown.baudIndex, want.baudIndex);
    EXPECT_EQ(shown.dataBitsIndex, want.dataBitsIndex);
    EXPECT_EQ(shown.parityIndex, want.parityIndex);
    EXPECT_EQ(shown.handshakeIndex, want.handshakeIndex);
    EXPECT_EQ(shown.thruIndex, want.thruIndex);
    EXPECT_EQ(shown.sendMode, want.sendMode);
    EXPECT_EQ(shown.cellFormat, want.cellFormat);
    EXPECT_EQ(shown.showAscii, want.showAscii);
    // Exactly one send mode and one cell format, with the menu checks following the buttons.
    EXPECT_NE(FormComView(form).ButtonSendHex->downState(),
              FormComView(form).ButtonSendASCII->downState());
    EXPECT_EQ(FormComView(form).MenuActionSendHex->isChecked(), want.sendMode == SendMode::Hex);
    EXPECT_EQ(FormComView(form).MenuActionSendASCII->isChecked(), want.sendMode == SendMode::Ascii);
    // Adds the three down states as 0 or 1. A sum of 1 rules out both no format and two at once,
    // neither of which shownSettings can tell apart from a proper choice.
    EXPECT_EQ(FormComView(form).ButtonHex->downState() + FormComView(form).ButtonDec->downState() +
                  FormComView(form).ButtonBin->downState(),
              1);
    EXPECT_EQ(FormComView(form).MenuViewHex->isChecked(), want.cellFormat == CellFormat::Hex);
    EXPECT_EQ(FormComView(form).MenuViewDec->isChecked(), want.cellFormat == CellFormat::Dec);
    EXPECT_EQ(FormComView(form).MenuViewBin->isChecked(), want.cellFormat == CellFormat::Bin);
    EXPECT_EQ(FormComView(form).MenuViewASCII->isChecked(), want.showAscii);
}

// Sets the controls as the user would, but without opening anything.
void setControls(TFormCom &form, const SessionSettings &s) {
    FormComView(form).ComboPort->setCurrentIndex(s.portIndex);
    FormComView(form).ComboBaud->setCurrentIndex(s.baudIndex);
    FormComView(form).ComboData->setCurrentIndex(s.dataBitsIndex);
    FormComView(form).ComboParity->setCurrentIndex(s.parityIndex);
    FormComView(form).ComboHS->setCurrentIndex(s.handshakeIndex);
    FormComView(form).ComboThru->setCurrentIndex(s.thruIndex);
    form.SetSendMode(s.sendMode);
    // The format is chosen by clicking its button, so the window's own click handling has to bring
    // the other buttons and the menu checks into line.
    forms::TToolbarButton *format = s.cellFormat == CellFormat::Hex   ? FormComView(form).ButtonHex
                                    : s.cellFormat == CellFormat::Dec ? FormComView(form).ButtonDec
                                                                      : FormComView(form).ButtonBin;
    format->click();
    // This button toggles, so it is clicked only when its state differs; a click without the check
    // would switch a correct setting off again.
    if (FormComView(form).ButtonASCII->downState() != s.showAscii) {
        FormComView(form).ButtonASCII->click();
    }
}

TEST_F(SessionFileGuiTest, TheWorkedExampleSavesExactlyTheseBytes) {
    // Two entries of two bytes each: 0x41 received, then 0x42 sent. Each log entry is a direction
    // mark followed by the data byte.
    TFormCom &form = formWithLog({LogIn, 0x41, LogOut, 0x42});
    SessionSettings s;
    s.portIndex = 2; // COM3
    s.baudIndex = 4; // 9600 Baud
    s.cellFormat = CellFormat::Dec;
    s.showAscii = true;
    setControls(form, s);
    form.SaveToFile(path("example.VEX"));

    const Bytes expected = test::workedExampleFileBytes();
    EXPECT_EQ(test::readBytes(folder_.file("example.VEX")), expected);
    // The caption carries the bare file name, while FileName keeps the full path.
    EXPECT_EQ(form.windowTitle(), "example.VEX");
    EXPECT_EQ(form.FileName, path("example.VEX"));
    EXPECT_TRUE(dialogs_.calls.empty());
}

TEST_F(SessionFileGuiTest, EverySettingAndTheLogSurviveASaveAndALoadInAnotherWindow) {
    struct Case {
        const char *what;
        SessionSettings settings;
    };
    // Values run in the order port, baud, data bits, parity, handshake, thru, send mode, cell
    // format, characters. The port list starts at COM1, but the thru list has one more item in
    // front, so port index 2 and thru index 3 in the last case both mean COM3.
    const Case cases[] = {
        {"first items, decimal", {2, 4, 0, 0, 0, 0, SendMode::Hex, CellFormat::Dec, true}},
        {"last items, ASCII send, binary without characters",
         {7, 6, 1, 2, 5, 8, SendMode::Ascii, CellFormat::Bin, false}},
        // The thru port names the monitored port: taken without ComboThruChange's message.
        {"thru equal to the port, hexadecimal",
         {2, 1, 0, 1, 3, 3, SendMode::Ascii, CellFormat::Hex, true}},
    };
    // 3000 entries make 6000 bytes, enough rows to overflow one page; the scroll checks at the end
    // of the loop depend on that.
    const Bytes log = test::mixedLog(3000);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "round" + std::to_string(n++) + ".VEX";
        TFormCom &saver = formWithLog(log);
        setControls(saver, c.settings);
        saver.SaveToFile(path(name));
        EXPECT_EQ(saver.windowTitle(), QString::fromStdString(name));
        // 1096 bytes of header plus 6000 of log give 7096. The size is exact because the seeded
        // log has no times; with times, a trailer would follow the log.
        EXPECT_EQ(test::readBytes(folder_.file(name)).size(), 1096 + log.size());

        // A fresh window starts from its own defaults, so whatever it shows afterwards must have
        // come from the file and not from the controls set in the saver.
        TFormCom &loader = makeForm();
        loader.LoadFromFile(path(name));
        expectShows(loader, c.settings);
        EXPECT_EQ(logOf(loader), log);
        EXPECT_EQ(loader.windowTitle(), QString::fromStdString(name));
        EXPECT_EQ(loader.FileName, path(name));
        // Loading leaves the session closed.
        EXPECT_FALSE(loader.SerialThread().active());
        EXPECT_FALSE(FormComView(loader).ButtonActive->downState());
        EXPECT_EQ(FormComView(loader).StatusBar->panelText(0), "Offline");
        // Covers the saver as well as the loader, since both draw on the same bank: neither
        // setting the controls nor saving nor loading may try to open a port.
        EXPECT_TRUE(bank_.openAttempts().empty());

        // The next tick brings the loaded rows in and shows the last page, down to the last
        // row (follow mode is on by default).
        loader.tick().run();
        // Stops here if the panel has no height, because with zero rows per page the comparisons
        // below would say nothing about the last page.
        ASSERT_GT(FormComView(loader).PanelIn->rowsPerPage(), 0);
        EXPECT_GT(FormComView(loader).ScrollIn->Max(), FormComView(loader).PanelIn->rowsPerPage());
        // The position is the first visible row. With Max 99 and 20 rows per page it must be 99 -
        // 20 + 1 = 80, so that rows 80 to 99 fill the page.
        EXPECT_EQ(FormComView(loader).ScrollIn->Position(),
                  FormComView(loader).ScrollIn->Max() - FormComView(loader).PanelIn->rowsPerPage() +
                      1);
    }
    EXPECT_TRUE(dialogs_.calls.empty());
}

TEST_F(SessionFileGuiTest, DamagedFilesLoadWithinTheLimitsAndLeaveTheWindowUsable) {
    // COM1 is the one port in the bank; the activation at the end of each case opens it.
    bank_.add(1);
    const Bytes body = test::mixedLog(3); // 6 bytes
    // Apart from LogLength these headers are alike, and they ask for hexadecimal cells. A window
    // that shows Hex has thus read the header, even where the log comes out empty.
    auto header = [](std::int32_t logLength) {
        SessionHeader h = newSessionHeader();
        h.CellFormat = 1;
        h.ShowASCII = 1;
        h.LogLength = logLength;
        return h;
    };
    SessionHeader garbage = header(6);
    garbage.Magic.fill(0xA5);
    // Cut to 40 bytes, this header still contains the port index, so port 3 must be selected while
    // the fields after the cut count as zero.
    SessionHeader portOnly = newSessionHeader();
    portOnly.PortIndex = 3;

    struct Case {
        const char *what;
        Bytes file;
        Bytes log;     // loaded
        int portIndex; // selected afterwards
        CellFormat format;
    };
    // The loaded length is the smallest of what the header claims and what the body holds, rounded
    // down to whole entries and not below zero. A claim of 5 over 6 bytes loads 4, INT32_MAX over
    // 6 loads 6, 1000 over 3 loads 2, and -4 loads nothing. The magic is not checked: a garbled
    // one changes nothing in the result.
    const Case cases[] = {
        {"empty file: all zero", {}, {}, 0, CellFormat::Bin},
        {"cut inside the header", test::sessionFileBytes(portOnly, {}, 40), {}, 3, CellFormat::Bin},
        {"header only, LogLength 100",
         test::sessionFileBytes(header(100), {}),
         {},
         0,
         CellFormat::Hex},
        {"negative LogLength", test::sessionFileBytes(header(-4), body), {}, 0, CellFormat::Hex},
        {"odd LogLength", test::sessionFileBytes(header(5), body),
         Bytes(body.begin(), body.end() - 2), 0, CellFormat::Hex},
        {"LogLength beyond the body", test::sessionFileBytes(header(INT32_MAX), body), body, 0,
         CellFormat::Hex},
        {"body with half an entry beyond",
         test::sessionFileBytes(header(1000), Bytes{LogIn, 7, LogOut}), Bytes{LogIn, 7}, 0,
         CellFormat::Hex},
        {"garbage magic", test::sessionFileBytes(garbage, body), body, 0, CellFormat::Hex},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "damaged" + std::to_string(n++) + ".VEX";
        // The bytes are written directly instead of through saveSession, because the point is a
        // file that the writer would not produce.
        test::writeBytes(folder_.file(name), c.file);
        TFormCom &form = makeForm();
        form.LoadFromFile(path(name));

        EXPECT_EQ(logOf(form), c.log);
        // An odd length would leave half an entry at the end, and captured bytes appended later
        // would be read with mark and data swapped.
        EXPECT_EQ(form.SerialThread().log().length() % 2, 0);
        // More than 256 bytes of the buffer must remain free after a load, whatever length the
        // file claimed.
        EXPECT_GT(form.SerialThread().log().size() - 256, form.SerialThread().log().length());
        EXPECT_EQ(FormComView(form).ComboPort->currentIndex(), c.portIndex);
        EXPECT_EQ(FormComView(form).ButtonHex->downState(), c.format == CellFormat::Hex);
        EXPECT_EQ(FormComView(form).ButtonBin->downState(), c.format == CellFormat::Bin);
        EXPECT_EQ(form.windowTitle(), QString::fromStdString(name));
        EXPECT_TRUE(dialogs_.calls.empty());

        // Still usable: it lays out, paints, follows and activates.
        form.tick().run();
        FormComView(form).PaintIn->repaint();
        // The case with port index 3 is left out, as it selects COM4, which the bank does not
        // have.
        if (c.portIndex == 0) {
            FormComView(form).ButtonActive->click();
            EXPECT_TRUE(form.SerialThread().active());
            EXPECT_EQ(FormComView(form).StatusBar->panelText(0), "COM1:115200,8N1");
            // Ends the session again, so that COM1 is free for the window of the next case.
            FormComView(form).ButtonActive->click();
        }
        form.close();
    }
}

TEST_F(SessionFileGuiTest, TimesTravelWithTheLogAndDamagedOnesCostOnlyTheTimes) {
    const Bytes log = test::mixedLog(50);
    // The length counts bytes, so 100 covers the 50 entries.
    const LogView view{log.data(), 100};
    // The stamps include both ends of the log, entries 0 and 49, and the Closed event stands at
    // 50, just behind the last entry. An index off by one at either end would therefore show in
    // the comparison.
    StampTrailer stored;
    stored.originWallMicros = 1'700'000'000'000'000;
    stored.stamps = {{0, 5}, {20, 1500}, {49, 900000}};
    stored.events = {{0, 0, PortEvent::Opened}, {950000, 50, PortEvent::Closed}};
    const std::string timed = folder_.file("timed.VEX");
    ASSERT_TRUE(saveSession(timed, {}, view, encodeStampTrailer(stored, 100)).ok());

    // Loaded, saved again by the window, loaded in another window: the same times.
    TFormCom &first = makeForm();
    first.LoadFromFile(QString::fromStdString(timed));
    ASSERT_EQ(logOf(first), log);
    // Rebuilds a trailer from the window's stamps and compares it whole, so the origin, the stamps
    // and the port events are all covered.
    EXPECT_EQ(stampTrailerOf(first.SerialThread().stamps(), 100), stored);
    ASSERT_TRUE(first.SaveToFile(path("again.VEX")));
    TFormCom &second = makeForm();
    second.LoadFromFile(path("again.VEX"));
    EXPECT_EQ(logOf(second), log);
    EXPECT_EQ(stampTrailerOf(second.SerialThread().stamps(), 100), stored);
    EXPECT_TRUE(dialogs_.calls.empty());

    // A file without times replaces the times along with the log.
    const std::string plain = folder_.file("plain.VEX");
    ASSERT_TRUE(saveSession(plain, {}, view).ok());
    // Loads into the window that still has the times of the previous file; an empty window could
    // not show that old times are dropped.
    second.LoadFromFile(QString::fromStdString(plain));
    EXPECT_EQ(logOf(second), log);
    EXPECT_EQ(second.SerialThread().stamps().stampCount(), 0);
    EXPECT_EQ(second.SerialThread().stamps().originWallMicros(), 0);
    // ... and a window without times saves none: the file is byte for byte the plain one.
    ASSERT_TRUE(second.SaveToFile(path("plain-again.VEX")));
    // Comparing whole files also proves that no empty trailer is appended when there are no times.
    EXPECT_EQ(test::readBytes(folder_.file("plain-again.VEX")), test::readBytes(plain));
    EXPECT_TRUE(dialogs_.calls.empty());

    // Damaged times: the log loads, the times do not, and the window says why without stopping.
    Bytes damaged = test::readBytes(timed);
    // Flipping every bit guarantees a different value, and it leaves the header and the log before
    // it as they were.
    damaged.back() ^= 0xFF; // the checksum
    test::writeBytes(folder_.file("damaged.VEX"), damaged);
    TFormCom &third = makeForm();
    third.LoadFromFile(path("damaged.VEX"));
    EXPECT_EQ(logOf(third), log);
    EXPECT_EQ(third.SerialThread().stamps().stampCount(), 0);
    // Nothing had been reported up to this point, so the single entry belongs to this load.
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].kind, DialogCall::Notice);
    EXPECT_TRUE(dialogs_.calls[0].text.contains("damaged.VEX"))
        << dialogs_.calls[0].text.toStdString();
    EXPECT_TRUE(dialogs_.calls[0].text.contains("checksum"))
        << dialogs_.calls[0].text.toStdString();
}

TEST_F(SessionFileGuiTest, IndexesOutsideTheItemsLeaveNoSelectionAndOpenWithTheFallbackRows) {
    auto com1 = bank_.add(1);
    SessionHeader h = newSessionHeader();
    // The port stays valid so that the session can be opened below. The other list indexes lie
    // just outside or far from their ranges: the last valid items are baud 6, parity 2 and thru 8,
    // so 7, 3 and 9 are each one too many.
    h.PortIndex = 0;
    h.BaudIndex = 7;
    h.DataBitsIndex = -1;
    h.ParityIndex = 3;
    h.HandshakeIndex = INT32_MIN;
    h.ThruIndex = 9;
    h.SendMode = 7;       // any value but 0: ASCII
    h.CellFormat = 99;    // any value but 1 and 2: binary
    // The whole field is nonzero but its lowest byte is 0. Reading it as "anything but 0 is on"
    // would wrongly show the characters.
    h.ShowASCII = 0x0100; // only the lowest byte counts: off
    test::writeBytes(folder_.file("range.VEX"), test::sessionFileBytes(h, {}));

    TFormCom &form = makeForm();
    form.LoadFromFile(path("range.VEX"));
    EXPECT_TRUE(dialogs_.calls.empty());
    // ComboPort is not in this list, because its index 0 was valid and remains selected.
    for (forms::TComboBox *box :
         {FormComView(form).ComboBaud, FormComView(form).ComboData, FormComView(form).ComboParity,
          FormComView(form).ComboHS, FormComView(form).ComboThru}) {
        EXPECT_EQ(box->currentIndex(), -1);
    }
    EXPECT_TRUE(FormComView(form).ButtonSendASCII->downState());
    EXPECT_TRUE(FormComView(form).ButtonBin->downState());
    EXPECT_FALSE(FormComView(form).ButtonASCII->downState());
    EXPECT_FALSE(FormComView(form).MenuViewASCII->isChecked());

    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active());
    EXPECT_EQ(FormComView(form).StatusBar->panelText(0), "COM1:115200,8N1");
    EXPECT_EQ(FormComView(form).StatusBar->panelText(1), "Data thruput disabled");
    // Checks the port itself as well as the panel: the fallback values must reach the line
    // settings, not just the text shown to the user.
    EXPECT_EQ(com1->lineSettings().baudRate, 115200u);
    EXPECT_EQ(com1->lineSettings().byteSize, 8);
    EXPECT_TRUE(dialogs_.calls.empty());

    // Saved again, the missing selections stay missing.
    form.SaveToFile(path("again.VEX"));
    TFormCom &second = makeForm();
    second.LoadFromFile(path("again.VEX"));
    EXPECT_EQ(FormComView(second).ComboParity->currentIndex(), -1);
    EXPECT_EQ(FormComView(second).ComboThru->currentIndex(), -1);
}

TEST_F(SessionFileGuiTest, ALogBeyondTheLargestLogLoadsWhatFitsAndSaysSo) {
    // Half of three steps in entries is three steps in bytes, half as much again as the two-step
    // cap set below.
    const Bytes stored = test::mixedLog(3 * kLogStep / 2);
    ASSERT_TRUE(saveSession(folder_.file("big.VEX"), {},
                            LogView{stored.data(), static_cast<std::int32_t>(stored.size())})
                    .ok());
    // A capture thread whose log cannot grow beyond two steps stands in for the largest log.
    TFormCom &form = makeForm(2 * kLogStep);

    form.LoadFromFile(path("big.VEX"));
    // The largest even length that qualifies. Subtracting 256 would leave exactly 256 bytes free,
    // which is not more than 256, and subtracting 257 would split an entry, so 258 is the least
    // that can be held back.
    const std::int32_t loaded = 2 * kLogStep - 258; // more than 256 bytes stay free
    EXPECT_EQ(logOf(form), Bytes(stored.begin(), stored.begin() + loaded));
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    // An Information box and not an Error: the load counts as done, and the caption below changes
    // to the new file.
    EXPECT_EQ(dialogs_.calls[0].kind, DialogCall::Information);
    EXPECT_EQ(dialogs_.calls[0].owner, &form);
    EXPECT_EQ(dialogs_.calls[0].text,
              QStringLiteral("The log in \"%1\" holds %2 bytes, more than a log can hold; only "
                             "its first %3 bytes were loaded.")
                  .arg(path("big.VEX"))
                  .arg(stored.size())
                  .arg(loaded));
    EXPECT_EQ(form.windowTitle(), "big.VEX");
    form.tick().run();
    FormComView(form).PaintIn->repaint();
}

TEST_F(SessionFileGuiTest, LoadClosesAnActiveSessionAndReplacesTheLog) {
    auto com1 = bank_.add(1);
    const Bytes stored = test::mixedLog(10);
    ASSERT_TRUE(saveSession(folder_.file("s.VEX"), {}, LogView{stored.data(), 20}).ok());
    TFormCom &form = makeForm();
    FormComView(form).ButtonActive->click();
    // Twelve bytes become 24 bytes of log, more than the 20 in the file. If the load wrote over
    // the old log without setting the new length, the surplus would show in the last comparison.
    com1->queueInput({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Captured bytes arrive while events are processed, so the test waits for the full count;
    // loading earlier could leave input still on its way.
    ASSERT_TRUE(test::processEventsUntil([&] { return form.SerialThread().log().length() == 24; }));

    form.LoadFromFile(path("s.VEX"));
    EXPECT_FALSE(form.SerialThread().active());
    EXPECT_FALSE(com1->isOpen());
    EXPECT_EQ(FormComView(form).StatusBar->panelText(0), "Offline");
    EXPECT_EQ(logOf(form), stored);
}

TEST_F(SessionFileGuiTest, AFileThatCannotBeOpenedLeavesTheWindowUnchanged) {
    auto com1 = bank_.add(1);
    TFormCom &form = formWithLog(test::mixedLog(5));
    // The session is opened first so that the test can tell when the failure is noticed: the file
    // has to be opened before the running session is touched.
    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active());
    // Covers a name that exists but is no regular file, besides the one that does not exist at
    // all.
    fs::create_directory(folder_.path() / "folder.VEX");

    for (const std::string name : {"missing.VEX", "folder.VEX"}) {
        SCOPED_TRACE(name);
        // Cleared for each name, so that the count of one below refers to this attempt alone.
        dialogs_.calls.clear();
        form.LoadFromFile(path(name));
        ASSERT_EQ(dialogs_.calls.size(), 1u);
        EXPECT_EQ(dialogs_.calls[0].kind, DialogCall::Error);
        EXPECT_EQ(dialogs_.calls[0].owner, &form);
        EXPECT_EQ(dialogs_.calls[0].text, "Cannot open file \"" + path(name) + "\"!");
        EXPECT_TRUE(form.SerialThread().active()); // the session was not even closed
        EXPECT_EQ(logOf(form), test::mixedLog(5));
        EXPECT_EQ(form.windowTitle(), "seed.VEX");
        EXPECT_EQ(form.FileName, path("seed.VEX"));
    }
}

// --- Failing saves ---------------------------------------------------------------------------

TEST_F(SessionFileGuiTest, ATargetThatCannotBeCreatedChangesNothing) {
    TFormCom &form = formWithLog(test::mixedLog(5));
    test::writeBytes(folder_.file("plain"), {7});
    fs::create_directory(folder_.path() / "folder.VEX");
    // Three ways to fail: the parent is a plain file, the parent does not exist, and the target
    // itself is a folder.
    for (const std::string name : {"plain/x.VEX", "no-folder/x.VEX", "folder.VEX"}) {
        SCOPED_TRACE(name);
        dialogs_.calls.clear();
        form.SaveToFile(path(name));
        ASSERT_EQ(dialogs_.calls.size(), 1u);
        EXPECT_EQ(dialogs_.calls[0].kind, DialogCall::Error);
        EXPECT_EQ(dialogs_.calls[0].owner, &form);
        EXPECT_EQ(dialogs_.calls[0].text, "Error creating file \"" + path(name) + "\"!");
        EXPECT_EQ(form.windowTitle(), "seed.VEX");
        EXPECT_EQ(form.FileName, path("seed.VEX"));
    }
    // The complete listing also shows that no partly written or temporary file stays behind and
    // that the absent folder was not created.
    EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"folder.VEX", "plain", "seed.VEX"}));
    EXPECT_EQ(test::readBytes(folder_.file("plain")), Bytes{7});
}

// Runs body in a forked child that is not privileged (root would pass every permission check)
// and returns its exit code: body's result, or -1 when the child did not exit normally. The
// child runs only body, on this thread, and leaves by _Exit.
template<typename Body> int exitCodeUnprivileged(Body body) {
    // The child works on a copy of the process, so boxes recorded and window changes made there
    // are not seen by the parent. The exit code is the one result that comes back, which limits
    // body to values from 0 to 255.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is given up before the user, because after setuid the process would no longer
        // have the right to change its group. If either call fails the child leaves with 100, a
        // code the body below does not use, so the test fails instead of passing with root's
        // rights.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            std::_Exit(100);
        }
        // _Exit skips destructors and exit handlers. A normal exit could run cleanup in the child
        // that belongs to the parent.
        std::_Exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SessionFileGuiTest, AnUnwritableFolderLeavesTheOldFileTheCaptionAndFileName) {
    TFormCom &form = formWithLog(test::mixedLog(5));
    const fs::path locked = folder_.path() / "locked";
    fs::create_directory(locked);
    const Bytes old = {1, 2, 3};
    test::writeBytes((locked / "old.VEX").string(), old);
    // Everyone may read and enter the folder but nobody may write, so neither replacing old.VEX
    // nor creating new.VEX can work.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);

    for (const std::string name : {"old.VEX", "new.VEX"}) {
        SCOPED_TRACE(name);
        const QString target = QString::fromStdString((locked / name).string());
        // 1: no box or another text; 2: the caption or FileName changed.
        const int code = exitCodeUnprivileged([&] {
            form.SaveToFile(target);
            if (dialogs_.calls.size() != 1 || dialogs_.calls[0].owner != &form ||
                dialogs_.calls[0].text != "Error creating file \"" + target + "\"!") {
                return 1;
            }
            return form.windowTitle() == "seed.VEX" && form.FileName == path("seed.VEX") ? 0 : 2;
        });
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(test::readBytes((locked / "old.VEX").string()), old);
    // Listing the folder proves that neither new.VEX nor a temporary file was left in it.
    std::vector<std::string> inLocked;
    for (const auto &entry : fs::directory_iterator(locked)) {
        inLocked.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(inLocked, std::vector<std::string>{"old.VEX"});
    // Gives the owner write permission back; without it the entries in this folder could not be
    // deleted when the temporary folder is cleaned up.
    fs::permissions(locked, fs::perms::owner_all, fs::perm_options::add);
}

// Lowers the soft file-size limit for its lifetime, so that a write beyond it fails with EFBIG
// as on a full disk.
class FileSizeLimit {
public:
    // Saves the old limit and handler for the destructor. An object of this class should live in a
    // narrow scope, since the limit holds for every file the process writes.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // By default SIGXFSZ ends the process. It is ignored before the limit is lowered, so an
        // oversized write returns an error from the first moment on.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        // Only the soft limit moves. With the hard limit unchanged, the destructor may raise the
        // soft one again without privileges.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the steps in reverse: the limit goes back up while the signal is still ignored, and
    // the handler follows.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // A copy would restore the old limit and handler a second time, possibly while the original is
    // still meant to hold them down.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(SessionFileGuiTest, AShortWriteKeepsTheOldFileAndClaimsNothing) {
    // 100000 entries are 200000 bytes of log. The seed file is written here, before the limit
    // applies.
    TFormCom &form = formWithLog(test::mixedLog(100000));
    const Bytes old = {9, 8, 7, 6};
    test::writeBytes(folder_.file("target.VEX"), old);
    {
        // 5000 lies between the 1096 bytes of the header and the full 201096, so the save starts
        // well and fails partway. The block ends the limit right after the save, ahead of the
        // checks.
        const FileSizeLimit limit(5000); // the header fits, the log does not
        form.SaveToFile(path("target.VEX"));
    }
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].kind, DialogCall::Error);
    EXPECT_EQ(dialogs_.calls[0].owner, &form);
    EXPECT_EQ(dialogs_.calls[0].text,
              "Error writing file \"" + path("target.VEX") +
                  "\"! (Disk full) Nothing was saved; an existing file of that name keeps its "
                  "old content.");
    EXPECT_EQ(test::readBytes(folder_.file("target.VEX")), old);
    // The partly written data must be gone too: just the seed and the old target remain.
    EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"seed.VEX", "target.VEX"}));
    EXPECT_EQ(form.windowTitle(), "seed.VEX");
    EXPECT_EQ(form.FileName, path("seed.VEX"));

    // Room again: the same save goes through.
    dialogs_.calls.clear();
    // Repeating the save in the same window shows that the failure left its log and its state
    // intact.
    form.SaveToFile(path("target.VEX"));
    EXPECT_TRUE(dialogs_.calls.empty());
    EXPECT_EQ(test::readBytes(folder_.file("target.VEX")).size(), 1096u + 200000u);
    EXPECT_EQ(form.windowTitle(), "target.VEX");
}

// --- Saving while the session runs -----------------------------------------------------------

TEST_F(SessionFileGuiTest, SavingWhileActiveLosesNoByteAndKeepsTheSessionAndThruRunning) {
    test::PtyPair device;
    test::PtyPair host; // the equipment on the thru port
    test::ScopedComMapping com1(1, device.devicePath());
    test::ScopedComMapping com2(2, host.devicePath());
    // Built directly and not with makeForm, which would supply the fake ports; this test needs
    // real reads and writes on the two pseudo terminals.
    forms_.push_back(std::make_unique<TFormCom>(nullptr)); // the real serial layer
    TFormCom &form = *forms_.back();
    form.show();
    FormComView(form).ComboThru->setCurrentIndex(2); // COM2
    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active());
    ASSERT_TRUE(dialogs_.calls.empty());
    // Kept for comparison at the end: a session that was closed and opened again during a save
    // would be expected to show up as other port objects.
    const SerialPort *port = form.SerialThread().attachedPort();
    const SerialPort *thru = form.SerialThread().attachedThru();
    ASSERT_NE(thru, nullptr);
    const QString panel0 = FormComView(form).StatusBar->panelText(0);
    const QString panel1 = FormComView(form).StatusBar->panelText(1);

    Bytes sent;
    // Each byte is its position in the whole stream modulo 256, continued across chunks: the first
    // chunk ends with 99 and the next starts with 100. A lost, doubled or swapped byte therefore
    // breaks the comparison. The chunk is also added to sent, which becomes the expected result.
    auto chunk = [&sent](int count) {
        Bytes bytes;
        for (int i = 0; i < count; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(sent.size() + bytes.size()));
        }
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        return bytes;
    };
    device.send(chunk(100));
    // Waiting for the first 100 bytes, 200 in the log, sets a lower bound for every file saved
    // afterwards.
    ASSERT_TRUE(
        test::processEventsUntil([&] { return form.SerialThread().log().length() == 200; }));

    // The device keeps sending while the window saves, again and again.
    std::vector<Bytes> during;
    // All chunks are built before the thread starts, so sent is changed by this thread alone and
    // needs no lock.
    for (int i = 0; i < 30; ++i) {
        during.push_back(chunk(10));
    }
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        for (const Bytes &bytes : during) {
            device.send(bytes);
            // The pause spreads the 300 bytes over at least 60 ms, so that saves and arriving data
            // overlap.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        sending = false;
    });
    int saves = 0;
    // Saves until the sender is done, and at least three times even if it finishes early. Each
    // save gets its own file, so every intermediate state can be examined below.
    while (sending || saves < 3) {
        form.SaveToFile(path("live" + std::to_string(saves) + ".VEX"));
        ++saves;
        EXPECT_TRUE(form.SerialThread().active());
        EXPECT_TRUE(FormComView(form).ButtonActive->downState());
    }
    // Joined before the last chunk is sent; otherwise two threads could write to the device at
    // once and the order of the bytes would be open.
    sender.join();
    device.send(chunk(100));

    // 100 + 300 + 100 bytes were sent, so the log must reach 1000 bytes, each data byte preceded
    // by LogIn. Bytes forwarded to the thru port add no entries of their own.
    Bytes expectedLog;
    for (std::uint8_t byte : sent) {
        expectedLog.push_back(LogIn);
        expectedLog.push_back(byte);
    }
    ASSERT_TRUE(test::processEventsUntil([&] {
        return form.SerialThread().log().length() == static_cast<int>(expectedLog.size());
    }));
    EXPECT_EQ(logOf(form), expectedLog);
    // Never closed: the same ports, the same panels, and the thru port got every byte.
    EXPECT_TRUE(form.SerialThread().active());
    EXPECT_EQ(form.SerialThread().attachedPort(), port);
    EXPECT_EQ(form.SerialThread().attachedThru(), thru);
    EXPECT_EQ(FormComView(form).StatusBar->panelText(0), panel0);
    EXPECT_EQ(FormComView(form).StatusBar->panelText(1), panel1);
    // The forwarded stream must match in order and content as well as in length, so a gap in
    // forwarding during a save would be noticed.
    EXPECT_EQ(host.receive(sent.size(), 10000), sent);
    EXPECT_TRUE(dialogs_.calls.empty());

    // Each file holds the log as it stood when its save began: a prefix of the whole log, and
    // after it the times of every entry in it.
    std::size_t previous = 200;
    for (int i = 0; i < saves; ++i) {
        const std::string name = folder_.file("live" + std::to_string(i) + ".VEX");
        const Bytes file = test::readBytes(name);
        const SessionHeader header = decodeSessionHeader(file.data(), file.size());
        ASSERT_GE(header.LogLength, static_cast<std::int32_t>(previous));
        // At least, not exactly: the times follow the log, so the file is longer than header and
        // log together.
        ASSERT_GE(file.size(), 1096u + static_cast<std::size_t>(header.LogLength));
        const Bytes body(file.begin() + 1096, file.begin() + 1096 + header.LogLength);
        EXPECT_EQ(body, Bytes(expectedLog.begin(), expectedLog.begin() + body.size()));
        // The log length from the header tells the reader where the times begin. They are accepted
        // only if they fit this log, so a trailer taken at another moment than the log would be at
        // risk of failing here.
        const TrailerDecode times = readStampTrailer(name, header.LogLength);
        ASSERT_EQ(times.status, TrailerStatus::Ok) << trailerProblemText(times.status);
        ASSERT_FALSE(times.trailer.stamps.empty());
        // The first stamp has to belong to entry 0, so that no entry at the start of the log is
        // without a time.
        EXPECT_EQ(times.trailer.stamps.front().entry, 0);
        previous = body.size();
    }
    EXPECT_EQ(form.windowTitle(),
              QString::fromStdString("live" + std::to_string(saves - 1) + ".VEX"));
}

} // namespace
} // namespace vexlor
