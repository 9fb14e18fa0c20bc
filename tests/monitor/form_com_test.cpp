// The monitor window offscreen: creation, the refresh tick, the display-format command, Clear,
// the session's indicators and panels, commands that arrive during waits, closing.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"
#include "monitor/log_view.h"

#include "capture/serial.h"
#include "forms/combo_box.h"
#include "forms/panel.h"
#include "forms/status_bar.h"
#include "forms/toolbar.h"
#include "forms/toolbar_button.h"
#include "serialport/serial_port.h"
#include "support/fake_serial_port.h"
#include "support/paint_probe_qt.h"
#include "support/pty_pair.h"
#include "support/scripted_dialogs_qt.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlor {
namespace {

// The message without the line of reasons an open failure adds after it.
[[maybe_unused]] inline std::string firstLine(const std::string &text) {
    // Without a newline find() gives npos and substr(0, npos) keeps the whole text, so a message
    // of one line passes through unchanged.
    return text.substr(0, text.find('\n'));
}
[[maybe_unused]] inline QString firstLine(const QString &text) {
    // section() with 0 for both start and end takes just the first field; a text without a newline
    // is a single field and comes back whole.
    return text.section(QLatin1Char('\n'), 0, 0);
}
// The list is taken by value, so the shortening below works on a copy and the caller's messages
// keep their reasons.
[[maybe_unused]] inline std::vector<std::string> firstLines(std::vector<std::string> texts) {
    for (auto &t : texts) {
        t = firstLine(t);
    }
    return texts;
}

using test::DialogCall;
using test::FakePortBank;
using test::PaintCounter;
using test::ScriptedDialogs;

// Members are destroyed in reverse order, so form_, declared last, goes before the dialogs and the
// port bank it works with. It stays empty until a test calls makeForm(); tests that need several
// windows build their own instead.
class FormComTest : public ::testing::Test {
protected:
    // Qt needs an application object before the first widget is built, which is why the window is
    // created in the test body through makeForm() and not as a plain member.
    void SetUp() override { test::qtApp(); }

    // A window whose ports are the bank's fakes.
    TFormCom &makeForm() {
        // The first argument is the parent: none, so the unique_ptr is the sole owner. The opener
        // makes the window's ports come from bank_, and a port number that was never added there
        // fails to open.
        form_ = std::make_unique<TFormCom>(nullptr, bank_.opener());
        // No events are processed here, so the window's first paint may still be pending on
        // return. Tests that count paints have to let it happen first.
        form_->show();
        return *form_;
    }

    // form_ is null in tests that build their own window, and already closed in those that test
    // closing. Otherwise the window is closed before it is destroyed, while the bank and the
    // dialogs still exist.
    void TearDown() override {
        if (form_ && !form_->isClosed()) {
            form_->close();
        }
        form_.reset();
    }

    FakePortBank bank_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<TFormCom> form_;
};

// findChildren() searches recursively, so buttons inside the toolbars are found as well as direct
// children of the window.
QList<forms::TToolbarButton *> buttonsOf(TFormCom &form) {
    return form.findChildren<forms::TToolbarButton *>();
}

TEST_F(FormComTest, CreationShowsFirstItemsHexAsciiOfflineAndStartsTheTimer) {
    TFormCom &form = makeForm();
    EXPECT_EQ(form.windowTitle(), "New Vexlor Window");
    EXPECT_TRUE(form.FileName.isEmpty());
    const std::vector<std::pair<forms::TComboBox *, QString>> boxes = {
        {FormComView(form).ComboPort, "COM1"},       {FormComView(form).ComboBaud, "115200 Baud"},
        {FormComView(form).ComboData, "8 data bit"}, {FormComView(form).ComboParity, "no parity"},
        {FormComView(form).ComboHS, "no handshake"}, {FormComView(form).ComboThru, "inactive"},
    };
    for (const auto &[box, text] : boxes) {
        EXPECT_EQ(box->currentText(), text);
        EXPECT_FALSE(box->isEditable());
    }
    EXPECT_EQ(FormComView(form).ComboBaud->itemText(1), "56800 Baud");
    EXPECT_EQ(FormComView(form).ComboThru->count(), 10);
    EXPECT_EQ(FormComView(form).ComboThru->itemText(9), "Virtual port\u2026");
    EXPECT_TRUE(FormComView(form).EditSend->isEditable());

    // Down at creation: Hex (F2), Show ASCII, Hex (F10) and Follow (on by default); nothing else.
    for (forms::TToolbarButton *button : buttonsOf(form)) {
        // The expectation is worked out for every button found, so a button that is down without
        // being named here fails the test just like a named one that is up.
        const bool expected =
            button == FormComView(form).ButtonHex || button == FormComView(form).ButtonASCII ||
            button == FormComView(form).ButtonSendHex || button == FormComView(form).ButtonFollow;
        EXPECT_EQ(button->downState(), expected) << button->text().toStdString();
        EXPECT_EQ(button->size(), QSize(80, 22));
    }
    EXPECT_TRUE(FormComView(form).MenuViewHex->isChecked());
    EXPECT_TRUE(FormComView(form).MenuViewASCII->isChecked());
    EXPECT_TRUE(FormComView(form).MenuActionSendHex->isChecked());
    EXPECT_FALSE(FormComView(form).MenuActionActive->isChecked());

    EXPECT_EQ(FormComView(form).StatusBar->panelText(0), "Offline");
    EXPECT_EQ(FormComView(form).StatusBar->panelText(1), "");
    // No log has a length of -1, so the first tick sees a change even when the log is empty (-1
    // against 0) and draws the view.
    EXPECT_EQ(FormComView(form).PanelIn->lastLen(), -1);
    EXPECT_TRUE(form.tick().running());
    // This is the interval before the first tick has run. Once a tick has seen no growth, the
    // interval comes from that tick's duration instead.
    EXPECT_EQ(form.tick().interval(), 100);
}

TEST_F(FormComTest, ToolbarsSitInTheirDocksAndRows) {
    TFormCom &form = makeForm();
    EXPECT_EQ(form.toolBarArea(FormComView(form).ToolbarPort), Qt::TopToolBarArea);
    EXPECT_EQ(form.toolBarArea(FormComView(form).ToolbarThru), Qt::TopToolBarArea);
    EXPECT_EQ(form.toolBarArea(FormComView(form).ToolbarSend), Qt::TopToolBarArea);
    EXPECT_EQ(form.toolBarArea(FormComView(form).ToolbarAction), Qt::LeftToolBarArea);
    EXPECT_EQ(form.toolBarArea(FormComView(form).ToolbarDisplay), Qt::LeftToolBarArea);
    // "Send Data" opens the second row; the others share their dock's first row.
    EXPECT_FALSE(form.toolBarBreak(FormComView(form).ToolbarThru));
    // A toolbar break belongs to the bar that starts the new row, so it is set on ToolbarSend and
    // not on the bar before it.
    EXPECT_TRUE(form.toolBarBreak(FormComView(form).ToolbarSend));
    EXPECT_FALSE(form.toolBarBreak(FormComView(form).ToolbarDisplay));
    // Equal y means the same row in the top dock. In the left dock the bars are stacked downwards,
    // so there the order shows as a growing y even though no break is set.
    EXPECT_EQ(FormComView(form).ToolbarPort->y(), FormComView(form).ToolbarThru->y());
    EXPECT_GT(FormComView(form).ToolbarSend->y(), FormComView(form).ToolbarPort->y());
    EXPECT_GT(FormComView(form).ToolbarDisplay->y(), FormComView(form).ToolbarAction->y());
    for (forms::TToolbar *bar : form.findChildren<forms::TToolbar *>()) {
        EXPECT_TRUE(bar->isMovable());
        EXPECT_TRUE(bar->isFloatable());
    }
    // No menu offers to hide a toolbar.
    EXPECT_EQ(form.createPopupMenu(), nullptr);
}

TEST_F(FormComTest, TickIntervalIsTheTickDurationPlusTwo) {
    TFormCom &form = makeForm();
    form.tick().run(); // takes the empty log: the ticks below see no growth
    std::vector<std::uint32_t> readings;
    std::uint32_t now = 0xFFFFFFF0u; // the counter wraps inside the second tick
    std::uint32_t step = 0;
    // The fake clock moves forward by step after each reading. A tick reads it at its start and at
    // its end, so the two readings differ by exactly step and the tick seems to last that long.
    form.tick().setClock([&] {
        readings.push_back(now);
        now += step;
        // The value from before the increment is returned: with now at 100 and step at 7, a tick
        // would read 100 and then 107.
        return readings.back();
    });

    struct Case {
        std::uint32_t duration; // ms between the tick's two readings
        int interval;
    };
    // The ticks of 0 and 7 ms leave the counter at 0xFFFFFFFE. The 40 ms tick then reads
    // 0xFFFFFFFE and, after the wrap, 0x26; the unsigned difference is still 40, so 42 is
    // expected. The final 0 shows that the interval drops back to 2 after a slow tick.
    for (const Case &c : {Case{0, 2}, Case{7, 9}, Case{40, 42}, Case{0, 2}}) {
        step = c.duration;
        form.tick().run();
        EXPECT_EQ(form.tick().interval(), c.interval) << c.duration;
    }
    // Four ticks with two readings each. No event loop runs in between, so the window's own timer
    // cannot add a reading.
    EXPECT_EQ(readings.size(), 8u);
}

TEST_F(FormComTest, ATickThatStartsWhileOneRunsReturnsAtOnce) {
    TFormCom &form = makeForm();
    int readings = 0;
    form.tick().setClock([&] {
        // Only the first reading starts a nested tick. Should the guard against nesting fail, the
        // recursion still ends and the count shows it: two more readings from the inner tick would
        // make four.
        if (++readings == 1) {
            form.tick().run(); // e.g. from message processing inside the tick
        }
        return 0u;
    });
    form.tick().run();
    EXPECT_EQ(readings, 2); // the nested tick read no clock: it did nothing
}

TEST_F(FormComTest, TickRepaintsOnlyWhenTheLogLengthChangedAndShowsUsage) {
    TFormCom &form = makeForm();
    PaintCounter counter(FormComView(form).PaintIn);
    // The counter is already installed while the first paints are drained, so it may have counted
    // some of them. That is why it is set back to zero afterwards.
    ASSERT_TRUE(
        test::settlePaints(FormComView(form).PaintIn)); // no earlier paint left to be counted
    counter.paints = 0;

    form.tick().run(); // LastLen -1 against LogLen 0
    EXPECT_EQ(FormComView(form).PanelIn->lastLen(), 0);
    // The repaint is asked for, not done inside the tick: it comes at the next event loop pass.
    EXPECT_EQ(counter.paints, 0);
    // Waiting for at least one paint and then comparing with exactly one tells a missing repaint
    // from a doubled one.
    ASSERT_TRUE(test::processEventsUntil([&] { return counter.paints >= 1; }));
    EXPECT_EQ(counter.paints, 1);
    EXPECT_EQ(FormComView(form).StatusBar->panelText(2), "0 of 64000 byte used");

    // The length is now 0 both in the log and in the view, so nothing should be asked for. The
    // event loop pass gives an unwanted repaint the chance to arrive and be counted.
    form.tick().run();
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
}

TEST_F(FormComTest, ButtonFontsFollowTheDownStateWithinOneTick) {
    TFormCom &form = makeForm();
    // The bold font marks a button that is down. The test looks at the fonts only after a tick,
    // since one tick is all the time the window is allowed for bringing them up to date.
    form.tick().run();
    EXPECT_TRUE(FormComView(form).ButtonHex->font().bold());
    EXPECT_TRUE(FormComView(form).ButtonASCII->font().bold());
    EXPECT_TRUE(FormComView(form).ButtonSendHex->font().bold());
    EXPECT_FALSE(FormComView(form).ButtonDec->font().bold());
    EXPECT_FALSE(FormComView(form).ButtonActive->font().bold());

    FormComView(form).ButtonDec->click();
    // Show ASCII is a toggle that starts down, so this click puts it up. Decimal belongs to a
    // group of three, so its click above also releases Hex.
    FormComView(form).ButtonASCII->click();
    form.tick().run();
    EXPECT_TRUE(FormComView(form).ButtonDec->font().bold());
    EXPECT_FALSE(FormComView(form).ButtonHex->font().bold());
    EXPECT_FALSE(FormComView(form).ButtonASCII->font().bold());
}

// --- Display format ------------------------------------------------------------------------

struct DisplayStep {
    const char *what;
    bool viaMenu;
    // The same index picks the button and the menu item, so the two arrays in the test must both
    // keep this order.
    int index;      // 0 Hex, 1 Dec, 2 Bin, 3 Show ASCII
    int formatDown; // the one of Hex/Dec/Bin expected down afterwards
    bool asciiDown;
};

// The steps run on one window and each starts from the state the previous one left. Show ASCII
// goes off in the third step, for instance, and is therefore expected off until the sixth turns it
// on again.
TEST_F(FormComTest, DisplayFormatFromMenuAndButtonsKeepsExactlyOneFormat) {
    TFormCom &form = makeForm();
    forms::TToolbarButton *buttons[] = {FormComView(form).ButtonHex, FormComView(form).ButtonDec,
                                        FormComView(form).ButtonBin, FormComView(form).ButtonASCII};
    QAction *items[] = {FormComView(form).MenuViewHex, FormComView(form).MenuViewDec,
                        FormComView(form).MenuViewBin, FormComView(form).MenuViewASCII};

    const DisplayStep steps[] = {
        {"As Binary (menu)", true, 2, 2, true},
        {"As Binary again (menu)", true, 2, 2, true},
        {"Show ASCII (menu) toggles off", true, 3, 2, false},
        {"Decimal button", false, 1, 1, false},
        {"Decimal button again stays down", false, 1, 1, false},
        {"Show ASCII button toggles on", false, 3, 1, true},
        {"As Hex (menu)", true, 0, 0, true},
        {"As Hex again (menu) changes nothing", true, 0, 0, true},
        {"Binary button", false, 2, 2, true},
    };
    for (const DisplayStep &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.viaMenu) {
            items[step.index]->trigger();
        } else {
            buttons[step.index]->click();
        }
        int formatsDown = 0;
        int formatsChecked = 0;
        // Only the first three entries exclude one another. Show ASCII, at index 3, is independent
        // of them and is checked on its own after the loop.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(buttons[i]->downState(), i == step.formatDown);
            EXPECT_EQ(items[i]->isChecked(), i == step.formatDown);
            formatsDown += buttons[i]->downState() ? 1 : 0;
            formatsChecked += items[i]->isChecked() ? 1 : 0;
        }
        EXPECT_EQ(formatsDown, 1);
        EXPECT_EQ(formatsChecked, 1);
        EXPECT_EQ(FormComView(form).ButtonASCII->downState(), step.asciiDown);
        EXPECT_EQ(FormComView(form).MenuViewASCII->isChecked(), step.asciiDown);
    }
}

TEST_F(FormComTest, SendModeButtonsAndMenuStayInStep) {
    TFormCom &form = makeForm();
    // No port is open in this test, and trigger() on a disabled action or click() on a disabled
    // button does nothing. The controls used here are therefore enabled by hand.
    FormComView(form).MenuActionSendASCII->setEnabled(true);
    FormComView(form).MenuActionSendASCII->trigger();
    EXPECT_TRUE(FormComView(form).ButtonSendASCII->downState());
    EXPECT_FALSE(FormComView(form).ButtonSendHex->downState());
    EXPECT_TRUE(FormComView(form).MenuActionSendASCII->isChecked());
    EXPECT_FALSE(FormComView(form).MenuActionSendHex->isChecked());

    FormComView(form).MenuActionSendASCII->trigger(); // the mode already set: nothing changes
    EXPECT_TRUE(FormComView(form).ButtonSendASCII->downState());
    EXPECT_TRUE(FormComView(form).MenuActionSendASCII->isChecked());

    FormComView(form).ButtonSendHex->setEnabled(true);
    FormComView(form).ButtonSendHex->click();
    EXPECT_TRUE(FormComView(form).ButtonSendHex->downState());
    EXPECT_FALSE(FormComView(form).ButtonSendASCII->downState());
    EXPECT_TRUE(FormComView(form).MenuActionSendHex->isChecked());
    EXPECT_FALSE(FormComView(form).MenuActionSendASCII->isChecked());
}

// --- Port session indicators ---------------------------------------------------------------

TEST_F(FormComTest, SendControlsFollowActiveAtEachTickAndExportStays) {
    // COM1 is the port selected in a new window, so adding port 1 to the bank is enough for Active
    // to succeed without touching the combo boxes.
    bank_.add(1);
    TFormCom &form = makeForm();
    QWidget *controls[] = {FormComView(form).EditSend, FormComView(form).ButtonSend,
                           FormComView(form).ButtonSendHex, FormComView(form).ButtonSendASCII};
    QAction *items[] = {FormComView(form).MenuActionEnterData, FormComView(form).MenuActionSend,
                        FormComView(form).MenuActionSendHex, FormComView(form).MenuActionSendASCII};
    // The send controls must match the argument, while Export, Active and Clear are expected to be
    // enabled in both states: a log can be exported or cleared with the port closed.
    auto expectEnabled = [&](bool enabled) {
        for (QWidget *control : controls) {
            EXPECT_EQ(control->isEnabled(), enabled);
        }
        for (QAction *item : items) {
            EXPECT_EQ(item->isEnabled(), enabled) << item->text().toStdString();
        }
        EXPECT_TRUE(FormComView(form).MenuActionExport->isEnabled());
        EXPECT_TRUE(FormComView(form).ButtonActive->isEnabled());
        EXPECT_TRUE(FormComView(form).ButtonClear->isEnabled());
    };

    form.tick().run();
    expectEnabled(false);

    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active());
    // The state of the send controls is refreshed by the tick, so the test runs one after every
    // change of the session before it looks.
    form.tick().run();
    expectEnabled(true);

    FormComView(form).MenuActionActive->trigger();
    ASSERT_FALSE(form.SerialThread().active());
    form.tick().run();
    expectEnabled(false);
    EXPECT_TRUE(dialogs_.calls.empty());
}

TEST_F(FormComTest, GoodOpenShowsSettingsAndCloseShowsOffline) {
    bank_.add(2);
    TFormCom &form = makeForm();
    // Setting an index from code runs no change handler; the boxes are read when Active opens the
    // port. This list starts at COM1, so COMn is at index n - 1.
    FormComView(form).ComboPort->setCurrentIndex(1);   // COM2
    FormComView(form).ComboBaud->setCurrentIndex(4);   // 9600 Baud
    FormComView(form).ComboData->setCurrentIndex(1);   // 7 data bit
    FormComView(form).ComboParity->setCurrentIndex(1); // even parity

    FormComView(form).ButtonActive->click();
    EXPECT_TRUE(form.SerialThread().active());
    EXPECT_TRUE(FormComView(form).ButtonActive->downState());
    EXPECT_TRUE(FormComView(form).MenuActionActive->isChecked());
    // The panel joins port, rate and the usual short form of the line settings: 7 data bits, even
    // parity and 1 stop bit give 7E1.
    EXPECT_EQ(FormComView(form).StatusBar->panelText(0), "COM2:9600,7E1");
    EXPECT_EQ(FormComView(form).StatusBar->panelText(1), "Data thruput disabled");

    FormComView(form).ButtonActive->click();
    EXPECT_FALSE(form.SerialThread().active());
    EXPECT_FALSE(FormComView(form).ButtonActive->downState());
    EXPECT_FALSE(FormComView(form).MenuActionActive->isChecked());
    EXPECT_EQ(FormComView(form).StatusBar->panelText(0), "Offline");
    EXPECT_EQ(FormComView(form).StatusBar->panelText(1),
              "Data thruput disabled");                 // kept after closing
    EXPECT_EQ(QApplication::overrideCursor(), nullptr); // busy cursor restored
    EXPECT_TRUE(dialogs_.calls.empty());
}

TEST_F(FormComTest, FailedOpenShowsTheErrorOwnedByTheWindowAndStaysOffline) {
    TFormCom &form = makeForm();
    // The bank is empty in this test, so index 4, COM5, has nothing behind it and the open must
    // fail.
    FormComView(form).ComboPort->setCurrentIndex(4); // COM5: no such port
    FormComView(form).ButtonActive->click();

    // This has to be an ASSERT: the lines below read calls[0], which does not exist if no dialog
    // came up.
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].kind, DialogCall::Error);
    EXPECT_EQ(dialogs_.calls[0].owner, &form);
    EXPECT_EQ(firstLine(dialogs_.calls[0].text), "Cannot open serial port COM5!");
    EXPECT_FALSE(form.SerialThread().active());
    EXPECT_FALSE(
        FormComView(form).ButtonActive->downState()); // the click put it down; the failure up again
    EXPECT_FALSE(FormComView(form).MenuActionActive->isChecked());
    EXPECT_EQ(FormComView(form).StatusBar->panelText(0), "Offline");
    // The thruput panel is still empty because the session never started. After a successful open
    // without thruput it would read "Data thruput disabled".
    EXPECT_EQ(FormComView(form).StatusBar->panelText(1), "");
    EXPECT_EQ(FormComView(form).ComboPort->currentIndex(), 4); // the failed choice is kept
}

TEST_F(FormComTest, ThruFailuresLeaveTheSessionActiveWithoutThru) {
    struct Case {
        const char *what;
        bool thruExists;
        // Used only when the thru port exists; 5 makes the fake port refuse the time-outs.
        int timeoutFault;
        // Replies for questions, in order. The plain error message asks nothing, so its case
        // leaves this empty.
        std::vector<bool> answers;
        DialogCall::Kind kind;
        QString text;
        // In this box index 0 is "inactive", so COMn is at index n: 2 means that COM2 is kept, 0
        // that thruput was given up.
        int thruIndexAfter;
        QString panel1;
    };
    const Case cases[] = {
        {"thru port missing",
         false,
         0,
         {},
         DialogCall::Error,
         "Cannot open serial port COM2 for data thruput!",
         0,
         "Data thruput disabled"},
        {"thru time-outs refused, answered No",
         true,
         5,
         {false},
         DialogCall::AskStop,
         "Cannot set timeout values for data thruput port COM2. Ignore this error?",
         0,
         "Data thruput disabled"},
        {"thru time-outs refused, answered Yes",
         true,
         5,
         {true},
         DialogCall::AskStop,
         "Cannot set timeout values for data thruput port COM2. Ignore this error?",
         2,
         "COM2:115200,8N1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own bank, dialogs and window, so that neither ports nor queued answers
        // reach the next case. The window is declared last and is therefore destroyed first.
        FakePortBank bank;
        bank.add(1);
        if (c.thruExists) {
            test::FakeFaults faults;
            faults.setTimeouts = c.timeoutFault;
            bank.add(2)->setFaults(faults);
        }
        ScriptedDialogs boxes;
        // The answers are queued before the click because the question comes up inside it, while
        // the port is being opened.
        for (bool yes : c.answers) {
            boxes.answer(yes);
        }
        TFormCom form(nullptr, bank.opener());
        FormComView(form).ComboThru->setCurrentIndex(2); // COM2
        FormComView(form).ButtonActive->click();

        // The monitored port COM1 opens without a message in each case, so the single dialog must
        // come from the thru port.
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].kind, c.kind);
        EXPECT_EQ(boxes.calls[0].owner, &form);
        EXPECT_EQ(firstLine(boxes.calls[0].text), c.text);
        EXPECT_TRUE(form.SerialThread().active());
        EXPECT_TRUE(FormComView(form).ButtonActive->downState());
        EXPECT_EQ(FormComView(form).StatusBar->panelText(0), "COM1:115200,8N1");
        EXPECT_EQ(FormComView(form).StatusBar->panelText(1), c.panel1);
        EXPECT_EQ(FormComView(form).ComboThru->currentIndex(), c.thruIndexAfter);
        form.close();
    }
}

TEST_F(FormComTest, ThruEqualToTheMonitoredPortIsRefusedAndReopensWithoutThru) {
    auto com3 = bank_.add(3);
    TFormCom &form = makeForm();
    FormComView(form).ComboPort->setCurrentIndex(2); // COM3
    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active());
    const int opensBefore = com3->openCount();

    // pick() acts as the user's choice and runs the change handler, unlike setCurrentIndex(). Item
    // 0 is "inactive", so item 3 is COM3, the port being monitored.
    FormComView(form).ComboThru->pick(3); // "COM3"
    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].kind, DialogCall::Error);
    EXPECT_EQ(dialogs_.calls[0].text, "Cannot thruput data to same port (COM3)!");
    EXPECT_EQ(FormComView(form).ComboThru->currentIndex(), 0);
    EXPECT_TRUE(form.SerialThread().active());
    // Exactly one more open: the port is reopened without thruput, and the refused choice costs no
    // open of its own.
    EXPECT_EQ(com3->openCount(), opensBefore + 1); // closed and opened again
    EXPECT_EQ(FormComView(form).StatusBar->panelText(1), "Data thruput disabled");
}

TEST_F(FormComTest, SelectingFromCodeRunsNoChangeHandler) {
    auto com1 = bank_.add(1);
    TFormCom &form = makeForm();
    FormComView(form).ButtonActive->click();
    const int opens = com1->openCount();
    // The port is open at this moment, so a change handler would reopen it and raise the open
    // count. The count staying the same shows that none ran.
    FormComView(form).ComboBaud->setCurrentIndex(3);
    FormComView(form).ComboThru->setCurrentIndex(
        1); // would be the same-port message if a handler ran
    EXPECT_EQ(com1->openCount(), opens);
    EXPECT_TRUE(dialogs_.calls.empty());
    FormComView(form).ComboBaud->pick(4); // the user's pick while active reopens with the new rate
    EXPECT_EQ(com1->openCount(), opens + 1);
    // 9600 is the rate of item 4, which was picked. Item 3, set from code before, never reached
    // the port.
    EXPECT_EQ(com1->lineSettings().baudRate, 9600u);
}

// --- Clear ---------------------------------------------------------------------------------

TEST_F(FormComTest, ClearAnsweredNoChangesNothing) {
    bank_.add(1);
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        TFormCom form(nullptr, bank_.opener());
        if (active) {
            FormComView(form).ButtonActive->click();
        }
        // The address is kept to show that a refused Clear leaves the very same capture object in
        // place, not an equal new one.
        TSerial *before = &form.SerialThread();
        // The fixture's dialog record is shared by both passes of the loop, so it is emptied to
        // make calls[0] the question of this pass.
        dialogs_.calls.clear();
        dialogs_.answer(false);
        FormComView(form).ButtonClear->click();

        ASSERT_EQ(dialogs_.calls.size(), 1u);
        EXPECT_EQ(dialogs_.calls[0].kind, DialogCall::Confirm);
        EXPECT_EQ(dialogs_.calls[0].text, "Clear all logs?");
        EXPECT_EQ(dialogs_.calls[0].caption, "Confirmation");
        EXPECT_EQ(dialogs_.calls[0].owner, &form);
        EXPECT_EQ(&form.SerialThread(), before);
        EXPECT_EQ(before->active(), active);
        // Not finished is expected for the inactive window too: the capture object lives on
        // without an open port, ready for the next Active.
        EXPECT_FALSE(before->finished());
        form.close();
    }
}

TEST_F(FormComTest, ClearAnsweredYesRestartsTheCaptureAndReopensOnlyIfActive) {
    auto com1 = bank_.add(1);
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        TFormCom form(nullptr, bank_.opener());
        if (active) {
            FormComView(form).ButtonActive->click();
            // A log entry takes two bytes, a direction mark and the data byte, so two received
            // bytes make a length of 4.
            com1->queueInput({0x41, 0x42});
            ASSERT_TRUE(
                test::processEventsUntil([&] { return form.SerialThread().log().length() == 4; }));
        }
        // This tick moves the view's length away from -1. Without it the check for -1 after Clear
        // would hold even if Clear reset nothing.
        form.tick().run();
        ASSERT_NE(FormComView(form).PanelIn->lastLen(), -1);
        // The fake port serves both passes and its count keeps growing, so the starting value is
        // read anew each time. Clear adds one open when the port was active and none otherwise.
        const int opens = com1->openCount();
        dialogs_.answer(true);
        FormComView(form).MenuActionClear->trigger();

        EXPECT_EQ(form.SerialThread().log().length(), 0);
        EXPECT_EQ(FormComView(form).PanelIn->lastLen(), -1); // the next tick redraws
        EXPECT_EQ(form.SerialThread().active(), active);
        EXPECT_EQ(com1->openCount(), opens + (active ? 1 : 0));
        EXPECT_EQ(FormComView(form).StatusBar->panelText(0),
                  active ? "COM1:115200,8N1" : "Offline");
        EXPECT_TRUE(form.tick().running());
        form.close();
    }
}

// --- Commands never nest ------------------------------------------------------------------

// Posts action, then runs the display-format command, which lays out and repaints the view.
// No command processes messages, so action runs only once we are back in the event loop, after
// the command (and its repaint) has ended. Records when it ran.
struct InsideACommand {
    bool ran = false;
    bool duringCommand = false;  // the display command had not returned yet
    bool repaintedFirst = false; // the display command's repaint of the view came before it
};

// Watches the paint box for paint events and raises a flag that belongs to the caller, which must
// outlive the probe. Qt removes the filter by itself when the probe is destroyed.
class RepaintProbe : public QObject {
public:
    RepaintProbe(TFormCom &form, bool &painted)
        : painted_(painted) {
        FormComView(form).PaintIn->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            painted_ = true;
        }
        // Returning false passes the event on, so the view still paints itself; true would swallow
        // the paint.
        return false;
    }

private:
    bool &painted_;
};

// The action waits in a zero timer set before the command, so it would run inside the command if
// that processed messages. The flags copied at that moment tell the order: not during the command,
// and after its repaint. Callers must check ran, because a wait that times out is not reported
// here.
InsideACommand runAfterACommand(TFormCom &form, const std::function<void()> &action) {
    InsideACommand seen;
    bool painted = false;
    bool inCommand = false;
    RepaintProbe probe(form, painted);
    // The window's first paint, so that the command's own repaint reaches the view.
    EXPECT_TRUE(test::processEventsUntil([&] { return painted; }));
    // Forget the window's first paint, so that a raised flag can only come from a paint after this
    // point.
    painted = false;
    // With the window as context object, Qt drops the timer if the window is destroyed before it
    // fires. The flags are recorded before the action runs, so nothing the action does can change
    // them.
    QTimer::singleShot(0, &form, [&] {
        seen.ran = true;
        seen.duringCommand = inCommand;
        seen.repaintedFirst = painted;
        action();
    });
    inCommand = true;
    FormComView(form).MenuViewBin->trigger();
    inCommand = false;
    EXPECT_FALSE(seen.ran) << "the command processed messages";
    test::processEventsUntil([&] { return seen.ran; });
    return seen;
}

TEST_F(FormComTest, ACommandArrivingDuringAnotherRunsAfterItNotInsideIt) {
    auto com1 = bank_.add(1);
    TFormCom &form = makeForm();
    const InsideACommand seen =
        runAfterACommand(form, [&] { FormComView(form).ButtonActive->click(); });
    ASSERT_TRUE(seen.ran);
    EXPECT_FALSE(seen.duringCommand);
    EXPECT_TRUE(seen.repaintedFirst);          // the display command finished first...
    EXPECT_TRUE(form.SerialThread().active()); // ...then Active ran
    EXPECT_TRUE(com1->isOpen());
    EXPECT_TRUE(FormComView(form).ButtonActive->downState());
    EXPECT_EQ(FormComView(form).StatusBar->panelText(0), "COM1:115200,8N1");
}

TEST_F(FormComTest, ClosingDuringACommandClosesOnceItHasEnded) {
    bank_.add(1);
    TFormCom &form = makeForm();
    FormComView(form).ButtonActive->click();
    // Here the posted action is the closing itself. The window is closed and hidden but still
    // owned by form_, so its capture and tick can be examined afterwards.
    const InsideACommand seen = runAfterACommand(form, [&] { form.close(); });
    ASSERT_TRUE(seen.ran);
    EXPECT_FALSE(seen.duringCommand);
    EXPECT_TRUE(seen.repaintedFirst);
    EXPECT_TRUE(form.isClosed());
    EXPECT_TRUE(form.SerialThread().finished());
    EXPECT_FALSE(form.SerialThread().active());
    EXPECT_FALSE(form.tick().running());
    EXPECT_FALSE(form.isVisible());
}

TEST_F(FormComTest, CommandsArrivingDuringClearWaitForIt) {
    // Active pressed while Clear's question is up acts once Clear has ended, on the capture
    // thread Clear leaves.
    auto com1 = bank_.add(1);
    TFormCom &form = makeForm();
    // Runs when a dialog comes up, here Clear's question. The click is posted through a timer and
    // not made directly, so it arrives as a message, the way a user's click would.
    dialogs_.onShow = [&](const DialogCall &call) {
        if (call.kind == DialogCall::Confirm) {
            QTimer::singleShot(0, &form, [&] { FormComView(form).ButtonActive->click(); });
        }
    };
    dialogs_.answer(true);
    FormComView(form).ButtonClear->click();
    // Clear does not open the port here, as it was inactive before. The session can only become
    // active through the posted click, which needs the event loop to run.
    ASSERT_TRUE(test::processEventsUntil([&] { return form.SerialThread().active(); }));
    EXPECT_TRUE(com1->isOpen()); // opened on the thread that lives on
    EXPECT_EQ(FormComView(form).StatusBar->panelText(0), "COM1:115200,8N1");
}

// --- Closing -------------------------------------------------------------------------------

TEST_F(FormComTest, ClosingStopsTheCaptureAndReleasesThePorts) {
    test::PtyPair pty;
    // Makes COM1 stand for the pseudo terminal's device, so the window opens it through the real
    // serial layer under its usual name.
    test::ScopedComMapping com1(1, pty.devicePath());
    auto form = std::make_unique<TFormCom>(); // the real serial layer
    form->show();
    FormComView(*form).ButtonActive->click();
    ASSERT_TRUE(form->SerialThread().active()) << dialogs_.calls.size();
    pty.send("AB");
    ASSERT_TRUE(test::processEventsUntil([&] { return form->SerialThread().log().length() == 4; }));

    bool signalled = false;
    // Connected before the close, so the signal is seen even though it is sent while close() is
    // still running.
    QObject::connect(form.get(), &TFormCom::formClosed, [&] { signalled = true; });
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(signalled);
    EXPECT_TRUE(form->isClosed());
    EXPECT_TRUE(form->SerialThread().finished());
    EXPECT_EQ(FormComView(*form).StatusBar->panelText(0), "Offline");
    // The capture has finished, but its object and the 2 entries of 2 bytes each remain until the
    // window itself is destroyed.
    EXPECT_EQ(form->SerialThread().log().length(), 4); // the log stays readable

    // Opening the same device once more, directly and past the window, checks that the closed
    // window no longer keeps it from others.
    const OpenedPort opened = openSerialPort(pty.devicePath());
    EXPECT_NE(opened.port, nullptr) << opened.error.code;
}

} // namespace
} // namespace vexlor
