// The port session against scripted ports: the line settings each selection makes, the texts of
// every failure with their numbers, the thru port's fallbacks, and closing.

#include "capture/capture_control.h"
#include "capture/port_session.h"
#include "capture/serial.h"
#include "support/fake_serial_port.h"

#include "capture_test_util.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace vexlor {
namespace {

using test::entriesOf;
using test::Entry;
using test::eventually;
using test::FakeFaults;
using test::FakePort;
using test::FakePortBank;
using test::firstLine;
using test::firstLines;
using test::RecordingView;

// One test's world: four scripted ports, a view that records what it is shown, the session and the
// capture object it opens ports on. Each test or table case builds its own, so counts such as
// openCount and thruResets start at zero.
struct SessionRig {
    SessionRig() {
        // Only COM1 to COM4 exist. COM5 and COM6 are left out on purpose: the tests below use them
        // as ports that cannot be opened.
        for (int n = 1; n <= 4; ++n) {
            // No case below expects 300 baud, 5 data bits or two stop bits, so a selection that
            // left one of these fields unwritten would show. The character and limit fields get
            // distinct values so that a mix-up between them shows too.
            LineSettings reported;
            reported.baudRate = 300;
            reported.byteSize = 5;
            reported.parity = kOddParity;
            reported.stopBits = kTwoStopBits;
            reported.flags = 0x7FFF; // every flag on: all must be replaced
            reported.xonLim = 2048;
            reported.xoffLim = 512;
            reported.xonChar = 0x21;
            reported.xoffChar = 0x23;
            reported.errorChar = 0x3F;
            reported.eofChar = 0x1A;
            reported.evtChar = 0x0A;
            bank.add(n)->setReported(reported);
        }
    }
    // Takes the COM number, counted from 1. The result is null for a number that was not added,
    // and the tests that use COM5 or COM6 check for that.
    std::shared_ptr<FakePort> port(int n) const { return bank.port(n); }

    // The order of these members matters: session is built from view and from the bank's opener,
    // so both must be declared before it. The constructor's body adds the ports only after that,
    // so the opener has to find ports added later.
    FakePortBank bank;
    RecordingView view;
    PortSession session{view, bank.opener()};
    TSerial serial;
};

TEST(PortSession, SelectionsGiveTheTableSettingsAndStatusText) {
    // The six numbers of a selection are port, baud rate, data bits, parity, handshake and thru
    // port. The port counts from 0 (0 is COM1), but thru is the COM number itself, with 0 for
    // none.
    struct Case {
        const char *name;
        PortSelection selection;
        std::uint32_t baud;
        std::uint8_t byteSize;
        std::uint8_t parity;
        // The whole flag word is compared, so a bit left over from the reported 0x7FFF fails the
        // case. In the table, 0x0081 is the plain value, a parity adds 0x0002 and RTS/CTS adds
        // 0x2004: with even parity, 0x0081 + 0x0002 + 0x2004 = 0x2087.
        std::uint32_t flags;
        const char *panel0;
    };
    // The baud items run from fastest to slowest: index 0 is 115200, 4 is 9600 and 6 is 2400. An
    // index past the end or -1 gives the same settings as the first items.
    const Case cases[] = {
        {"first items", {0, 0, 0, 0, 0, 0}, 115200, 8, kNoParity, 0x0081, "COM1:115200,8N1"},
        {"56800 item", {0, 1, 0, 0, 0, 0}, 57600, 8, kNoParity, 0x0081, "COM1:57600,8N1"},
        {"7E1 on COM2", {1, 4, 1, 1, 0, 0}, 9600, 7, kEvenParity, 0x0083, "COM2:9600,7E1"},
        {"odd parity", {0, 6, 0, 2, 0, 0}, 2400, 8, kOddParity, 0x0083, "COM1:2400,8O1"},
        {"RTS/CTS", {0, 2, 0, 0, 1, 0}, 38400, 8, kNoParity, 0x2085, "COM1:38400,8N1"},
        {"RTS/CTS even", {0, 3, 0, 1, 1, 0}, 19200, 8, kEvenParity, 0x2087, "COM1:19200,8E1"},
        {"DTR/DSR", {0, 5, 0, 0, 2, 0}, 4800, 8, kNoParity, 0x00E9, "COM1:4800,8N1"},
        {"XON/XOFF", {2, 0, 0, 0, 3, 0}, 115200, 8, kNoParity, 0x0381, "COM3:115200,8N1"},
        {"RTS=0 DTR=1", {0, 0, 0, 0, 4, 0}, 115200, 8, kNoParity, 0x0091, "COM1:115200,8N1"},
        {"RTS=1 DTR=0", {3, 0, 0, 0, 5, 0}, 115200, 8, kNoParity, 0x1081, "COM4:115200,8N1"},
        // Indexes no selector offers (a session file can set them) take the "any other" rows.
        {"any other", {0, 7, 9, 3, 6, 0}, 115200, 8, kNoParity, 0x0081, "COM1:115200,8N1"},
        {"no selection", {0, -1, -1, -1, -1, 0}, 115200, 8, kNoParity, 0x0081, "COM1:115200,8N1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, because the checks below expect exactly one purge and one
        // change of the active indicator.
        SessionRig rig;
        // What a session call returns goes through view.show before the view's panels and errors
        // are checked. The other tests follow the same pattern.
        rig.view.show(rig.session.OpenPorts(rig.serial, test::config(c.selection)));
        ASSERT_TRUE(rig.serial.active());
        EXPECT_TRUE(rig.view.errors.empty());

        // The selection's port index counts from 0 and the bank's ports from 1, hence the + 1.
        auto port = rig.port(c.selection.port + 1);
        LineSettings set = port->lineSettings();
        EXPECT_EQ(set.baudRate, c.baud);
        EXPECT_EQ(set.byteSize, c.byteSize);
        EXPECT_EQ(set.parity, c.parity);
        EXPECT_EQ(set.stopBits, kOneStopBit);
        EXPECT_EQ(set.flags, c.flags);
        // The rest is written back as the port reported it.
        EXPECT_EQ(set.xonLim, 2048);
        EXPECT_EQ(set.xoffLim, 512);
        EXPECT_EQ(set.xonChar, 0x21);
        EXPECT_EQ(set.xoffChar, 0x23);
        EXPECT_EQ(set.errorChar, 0x3F);
        EXPECT_EQ(set.eofChar, 0x1A);
        EXPECT_EQ(set.evtChar, 0x0A);

        EXPECT_EQ(port->timeouts(), (Timeouts{50, 20, 100, 20, 100}));
        // One purge in all, with this mask: opening must discard old bytes once.
        EXPECT_EQ(port->purges(), (std::vector<unsigned>{0x000C}));
        EXPECT_EQ(rig.view.panels[0], c.panel0);
        EXPECT_EQ(rig.view.panels[1], "Data thruput disabled");
        EXPECT_EQ(rig.view.activeShown, (std::vector<bool>{true}));
        EXPECT_FALSE(rig.serial.hasThru());
    }
}

// What the messages call the system's codes.
#ifdef _WIN32
const std::string kCodeName = "Windows error code";
#else
// Goes into the expected texts before the number, as in "(system error code: 22)!".
const std::string kCodeName = "system error code";
#endif

// The cases follow the steps of an open: the port cannot be opened, its settings cannot be read,
// or the new ones cannot be applied. After each, the session must hold no port.
TEST(PortSession, MonitoredPortFailuresShowTheirTextAndLeaveTheSessionInactive) {
    struct Case {
        const char *name;
        PortSelection selection;
        FakeFaults faults;
        // True when another handle holds the port before the session tries it, so that the
        // session's own open fails.
        bool openElsewhere;
        std::string text;
    };
    // The fault's number is the code the message must repeat: 5 here ends the text with ": 5)!",
    // and 22 below with ": 22)!".
    FakeFaults queryFails;
    queryFails.getLineSettings = 5;
    FakeFaults applyFails;
    applyFails.setLineSettings = 22;
    const Case cases[] = {
        {"missing device", {4, 0, 0, 0, 0, 0}, {}, false, "Cannot open serial port COM5!"},
        {"already open", {1, 0, 0, 0, 0, 0}, {}, true, "Cannot open serial port COM2!"},
        {"query fails",
         {2, 0, 0, 0, 0, 0},
         queryFails,
         false,
         "Error querying information on port COM3 (" + kCodeName + ": 5)!"},
        {"apply fails",
         {0, 0, 0, 0, 0, 0},
         applyFails,
         false,
         "Error settting desired options on port COM1 (" + kCodeName + ": 22)!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        // Set beforehand, so the check below proves that a failed open leaves the status text as
        // it was.
        rig.view.panels[0] = "Offline";
        const int n = c.selection.port + 1;
        // Declared outside the block so that the handle still holds the port while OpenPorts runs.
        std::unique_ptr<SerialPort> elsewhere;
        // Null in the missing device case, where there is nothing to script.
        if (auto port = rig.port(n)) {
            port->setFaults(c.faults);
            if (c.openElsewhere) {
                PortError error;
                elsewhere = FakePort::open(port, error);
            }
        }
        rig.view.show(rig.session.OpenPorts(rig.serial, test::config(c.selection)));

        EXPECT_EQ(firstLines(rig.view.errors), (std::vector<std::string>{c.text}));
        EXPECT_FALSE(rig.serial.active());
        EXPECT_FALSE(rig.serial.hasPort());
        EXPECT_EQ(rig.view.activeShown, (std::vector<bool>{false}));
        EXPECT_EQ(rig.view.panels[0], "Offline");
        // The session opened the port before reading or applying its settings, so it must close it
        // again on failure. In the "already open" case the other handle still holds the port, so
        // the check is skipped.
        if (auto port = rig.port(n); port && !c.openElsewhere) {
            EXPECT_FALSE(port->isOpen());
        }
    }
}

// A port that knows why its settings failed (a remote server that confirmed other values) says
// so on a second line; a failure without such a sentence keeps the one line.
TEST(PortSession, AFailedApplyGivesTheReasonThePortKnowsOnASecondLine) {
    const std::string failed =
        "Error settting desired options on port COM1 (" + kCodeName + ": 22)!";
    const struct {
        const char *detail;
        std::string text;
    } cases[] = {
        {"the server did not take the line settings (baud rate 9600 asked, 0 confirmed)",
         failed +
             "\nthe server did not take the line settings (baud rate 9600 asked, 0 confirmed)"},
        {"", failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.detail);
        SessionRig rig;
        FakeFaults applyFails;
        applyFails.setLineSettings = 22;
        applyFails.detail = c.detail;
        rig.port(1)->setFaults(applyFails);
        rig.view.show(rig.session.OpenPorts(rig.serial, test::config(PortSelection{})));
        // Compares whole messages, unlike the test above, because the second line is the point
        // here.
        EXPECT_EQ(rig.view.errors, (std::vector<std::string>{c.text}));
        EXPECT_FALSE(rig.serial.active());
    }
}

// A monitored port without its timeouts is still used, and nothing is asked or shown. The thru
// port differs: there the user is asked whether to ignore the error.
TEST(PortSession, MonitoredTimeoutFailureIsIgnored) {
    SessionRig rig;
    FakeFaults faults;
    faults.setTimeouts = EIO;
    rig.port(1)->setFaults(faults);
    rig.view.show(rig.session.OpenPorts(rig.serial, test::config(PortSelection{})));
    EXPECT_TRUE(rig.view.errors.empty());
    EXPECT_TRUE(rig.serial.active());
    EXPECT_EQ(rig.view.panels[0], "COM1:115200,8N1");
}

TEST(PortSession, ThruPortGetsTheMonitoredPortsSettingsAndTimeouts) {
    SessionRig rig;
    PortSelection selection{0, 4, 1, 1, 1, 2}; // COM1 9600 7E1 RTS/CTS, thru COM2
    rig.view.show(rig.session.OpenPorts(rig.serial, test::config(selection)));
    ASSERT_TRUE(rig.serial.active());
    EXPECT_TRUE(rig.serial.hasThru());
    // Compares the complete settings, flags included, not just the ones the status text shows.
    EXPECT_EQ(rig.port(2)->lineSettings(), rig.port(1)->lineSettings());
    EXPECT_EQ(rig.port(2)->timeouts(), rig.port(1)->timeouts());
    // Only the monitored port is purged at the open; the thru port's buffers are left alone.
    EXPECT_TRUE(rig.port(2)->purges().empty());
    EXPECT_EQ(rig.view.panels[0], "COM1:9600,7E1");
    EXPECT_EQ(rig.view.panels[1], "COM2:9600,7E1");
    EXPECT_EQ(rig.view.thruResets, 0);
}

// The thru port is opened, then given its timeouts, then its settings. A failure at any of these
// steps drops it, unless the user answers Yes to the timeouts question, and the monitored port
// stays open in every case.
TEST(PortSession, ThruPortFailuresDropOnlyTheThruPort) {
    struct Case {
        const char *name;
        int thru;
        FakeFaults faults;
        // The scripted replies to the questions the session asks: true is Yes, false is No.
        std::deque<bool> answers;
        const char *error;    // "" = none
        const char *question; // "" = none
        bool kept;
    };
    FakeFaults timeoutsFail;
    timeoutsFail.setTimeouts = EIO;
    FakeFaults settingsFail;
    settingsFail.setLineSettings = EINVAL;
    // Shows that Yes forgives only the timeouts: the session goes on to the settings, and their
    // failure still drops the port.
    FakeFaults bothFail;
    bothFail.setTimeouts = EIO;
    bothFail.setLineSettings = EINVAL;
    const char *question =
        "Cannot set timeout values for data thruput port COM3. Ignore this error?";
    const char *settingsText = "Error setting equal parameters for data thru port COM3. Data "
                               "thruput function will be disabled.";
    // Thru 1 is the port the session has just opened itself, so opening it a second time fails
    // with the ordinary open message. The refusal with its own text comes from thruChanged, tested
    // below.
    const Case cases[] = {
        {"open fails", 6, {}, {}, "Cannot open serial port COM6 for data thruput!", "", false},
        {"same as monitored",
         1,
         {},
         {},
         "Cannot open serial port COM1 for data thruput!",
         "",
         false},
        {"timeouts, No", 3, timeoutsFail, {false}, "", question, false},
        {"timeouts, Yes", 3, timeoutsFail, {true}, "", question, true},
        {"settings fail", 3, settingsFail, {}, settingsText, "", false},
        {"timeouts Yes, then settings fail", 3, bothFail, {true}, settingsText, question, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        if (auto thru = rig.port(c.thru)) {
            thru->setFaults(c.faults);
        }
        rig.view.answers = c.answers;
        rig.view.show(
            rig.session.OpenPorts(rig.serial, test::config(PortSelection{0, 0, 0, 0, 0, c.thru})));

        ASSERT_TRUE(rig.serial.active());
        EXPECT_TRUE(rig.serial.hasPort());
        EXPECT_EQ(rig.view.panels[0], "COM1:115200,8N1");
        // An empty text stands for an empty list, so an unexpected message fails the case as well
        // as a missing one.
        EXPECT_EQ(firstLines(rig.view.errors),
                  *c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        EXPECT_EQ(rig.view.questions,
                  *c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
        EXPECT_EQ(rig.view.activeShown, (std::vector<bool>{true}));
        if (c.kept) {
            EXPECT_TRUE(rig.serial.hasThru());
            EXPECT_EQ(rig.view.panels[1], "COM3:115200,8N1");
            EXPECT_EQ(rig.view.thruResets, 0);
        } else {
            EXPECT_FALSE(rig.serial.hasThru());
            EXPECT_EQ(rig.view.panels[1], "Data thruput disabled");
            EXPECT_EQ(rig.view.thruResets, 1);
            // COM1 is left out because it is also the monitored port and must still be open; COM6
            // does not exist.
            if (auto thru = rig.port(c.thru); thru && c.thru != 1) {
                EXPECT_FALSE(thru->isOpen());
            }
        }
    }
}

TEST(PortSession, ThruEqualToMonitoredIsRefusedAndTheSessionReopenedWithoutIt) {
    SessionRig rig;
    PortSelection selection{2, 0, 0, 0, 0, 0}; // COM3
    rig.view.show(rig.session.OpenPorts(rig.serial, test::config(selection)));
    ASSERT_TRUE(rig.serial.active());

    // The same port in the two ways of counting: index 2 for the monitored port and number 3 for
    // thru both mean COM3.
    selection.thru = 3;
    {
        // Needs a named object because thruChanged sets the refused thru choice back to none in
        // it. Reading the selection back afterwards brings that change into the test.
        PortConfig changed = test::config(selection);
        rig.view.show(rig.session.thruChanged(rig.serial, changed));
        selection = portSelectionOf(changed);
    }
    EXPECT_EQ(rig.view.errors,
              (std::vector<std::string>{"Cannot thruput data to same port (COM3)!"}));
    EXPECT_EQ(selection.thru, 0);
    EXPECT_EQ(rig.view.thruResets, 1);
    EXPECT_TRUE(rig.serial.active());
    EXPECT_FALSE(rig.serial.hasThru());
    EXPECT_EQ(rig.port(3)->openCount(), 2); // closed and opened again

    // Inactive: refused the same way, nothing opened.
    rig.view.show(rig.session.ClosePorts(rig.serial));
    // The first refusal set thru back to 0, so the clash has to be made again.
    selection.thru = 3;
    {
        PortConfig changed = test::config(selection);
        rig.view.show(rig.session.thruChanged(rig.serial, changed));
        selection = portSelectionOf(changed);
    }
    // The view keeps earlier errors: one from the active session and one from this call.
    EXPECT_EQ(rig.view.errors.size(), 2u);
    EXPECT_FALSE(rig.serial.active());
    EXPECT_EQ(rig.port(3)->openCount(), 2);
}

TEST(PortSession, CommandsFollowTheActiveFlag) {
    SessionRig rig;
    PortSelection selection{};
    rig.view.show(rig.session.toggleActive(rig.serial, test::config(selection)));
    EXPECT_TRUE(rig.serial.active());

    // A setting changed while active closes and reopens with the new choice.
    selection.baud = 4;
    rig.view.show(rig.session.portChanged(rig.serial, test::config(selection)));
    EXPECT_TRUE(rig.serial.active());
    // One open from toggleActive and one from portChanged.
    EXPECT_EQ(rig.port(1)->openCount(), 2);
    EXPECT_EQ(rig.view.panels[0], "COM1:9600,8N1");

    rig.view.show(rig.session.toggleActive(rig.serial, test::config(selection)));
    EXPECT_FALSE(rig.serial.active());
    EXPECT_FALSE(rig.port(1)->isOpen());

    // Inactive: a change only takes effect at the next open.
    selection.port = 1;
    rig.view.show(rig.session.portChanged(rig.serial, test::config(selection)));
    EXPECT_FALSE(rig.serial.active());
    EXPECT_EQ(rig.port(2)->openCount(), 0);
}

TEST(PortSession, ClosePortsClosesBothAndShowsOffline) {
    SessionRig rig;
    rig.view.show(rig.session.OpenPorts(rig.serial, test::config(PortSelection{0, 0, 0, 0, 0, 2})));
    ASSERT_TRUE(rig.serial.hasThru());
    rig.view.show(rig.session.ClosePorts(rig.serial));

    EXPECT_FALSE(rig.serial.active());
    EXPECT_FALSE(rig.serial.hasPort());
    EXPECT_FALSE(rig.serial.hasThru());
    EXPECT_FALSE(rig.port(1)->isOpen());
    EXPECT_FALSE(rig.port(2)->isOpen());
    // Only the last entry counts here, since the open before it recorded true.
    EXPECT_EQ(rig.view.activeShown.back(), false);
    EXPECT_EQ(rig.view.panels[0], "Offline");
    EXPECT_EQ(rig.view.panels[1], "COM2:115200,8N1"); // kept until the next open
}

TEST(PortSession, ClosePortsOnAnInactiveSessionOnlyResetsTheIndicators) {
    SessionRig rig;
    rig.view.show(rig.session.ClosePorts(rig.serial));
    EXPECT_EQ(rig.view.activeShown, (std::vector<bool>{false}));
    EXPECT_EQ(rig.view.panels[0], "Offline");
    EXPECT_EQ(rig.port(1)->openCount(), 0);
}

// Bytes a live port does not take are told: at once the first time, then at most once per
// interval with the count since, and what is left when the session closes.
TEST(PortSession, BytesAPortDidNotTakeAreToldWithTheirCountWithoutRepeatingEveryTick) {
    SessionRig rig;
    FakeFaults failing;
    // COM2 opens normally but takes no byte, so everything forwarded from COM1 counts as
    // undelivered.
    failing.write = EIO;
    rig.port(2)->setFaults(failing);
    const PortConfig config = test::config(PortSelection{0, 0, 0, 0, 0, 2});
    rig.view.show(rig.session.OpenPorts(rig.serial, config));
    ASSERT_TRUE(rig.serial.hasThru());

    rig.port(1)->queueInput({'A', 'B', 'C'});
    // Bytes are forwarded in the background, so the test waits for the count before it asks for
    // the report.
    ASSERT_TRUE(eventually([&] { return rig.serial.undeliveredBytes(PortRole::Thru) == 3; }));
    rig.view.show(rig.session.reportPortEvents(rig.serial, config));
    ASSERT_EQ(rig.view.notices.size(), 1u);
    // Finding the text at position 0 means that the notice starts with it.
    EXPECT_EQ(rig.view.notices[0].rfind("3 bytes meant for COM2", 0), 0u) << rig.view.notices[0];
    EXPECT_NE(rig.view.notices[0].find("not delivered: the port did not take them"),
              std::string::npos)
        << rig.view.notices[0];

    rig.port(1)->queueInput({'D', 'E'});
    // The counter is a running total (3 + 2 = 5), while a notice gives only what was not told
    // before. The closing notice therefore says 5 - 3 = 2 bytes.
    ASSERT_TRUE(eventually([&] { return rig.serial.undeliveredBytes(PortRole::Thru) == 5; }));
    rig.view.show(
        rig.session.reportPortEvents(rig.serial, config)); // within the interval: not again
    EXPECT_EQ(rig.view.notices.size(), 1u);

    rig.view.show(rig.session.ClosePorts(rig.serial));
    ASSERT_EQ(rig.view.notices.size(), 2u);
    EXPECT_EQ(rig.view.notices[1].rfind("2 bytes meant for COM2", 0), 0u) << rig.view.notices[1];
    EXPECT_EQ(entriesOf(rig.serial).size(), 5u) << "all of it was captured";
}

TEST(PortSession, ReopenPurgesWhatArrivedWhileClosedButKeepsAPendingSend) {
    SessionRig rig;
    PortSelection selection{};
    rig.view.show(rig.session.OpenPorts(rig.serial, test::config(selection)));
    rig.view.show(rig.session.ClosePorts(rig.serial));
    // While closed: the device sends, and the user hands off data.
    rig.port(1)->queueInput({0x55, 0x66});
    const std::uint8_t queued[] = {0x41};
    // Handed over with no port open; the data must wait in the capture object and go out after the
    // reopen.
    rig.serial.postSend(queued);

    selection.baud = 3;
    rig.view.show(rig.session.OpenPorts(rig.serial, test::config(selection)));
    ASSERT_TRUE(eventually([&] { return rig.serial.sendQueueFree(); }));
    EXPECT_EQ(rig.port(1)->written(), (std::vector<std::uint8_t>{0x41}));
    // Only the sent byte is logged. An entry with 0x55 or 0x66 would mean the purge came too late
    // or not at all.
    EXPECT_EQ(entriesOf(rig.serial), (std::vector<Entry>{{LogOut, 0x41}}));
}

// StopCapture and StartCapture as the Clear command and closing the window use them.
TEST(CaptureControl, StopClosesThePortsEndsTheLoopAndKeepsTheLog) {
    FakePortBank bank;
    auto device = bank.add(1);
    RecordingView view;
    PortSession session(view, bank.opener());
    CaptureSlot slot;
    // Records each switch of the timer in order, so that the test can check both the values and
    // the number of calls.
    std::vector<bool> timer;
    auto enableTimer = [&](bool on) { timer.push_back(on); };

    StartCapture(slot, enableTimer);
    ASSERT_NE(slot.SerialThread, nullptr);
    EXPECT_EQ(slot.LastLen, -1);
    // A plain pointer is enough: StopCapture leaves the ended object in the slot, and the pointer
    // is not used after the next StartCapture.
    TSerial *first = slot.SerialThread.get();
    view.show(session.OpenPorts(*first, test::config(PortSelection{})));
    device->queueInput({1, 2, 3});
    // The log takes two bytes for each entry, the direction mark and the value, so three received
    // bytes make a length of 6.
    ASSERT_TRUE(eventually([&] { return first->log().length() == 6; }));
    // Moved away from -1 by hand, so that the check after StopCapture proves it was reset.
    slot.LastLen = 6;

    view.show(StopCapture(slot, session, enableTimer));
    EXPECT_EQ(slot.LastLen, -1);
    EXPECT_TRUE(first->finished());
    // The request to stop is cleared once the loop has ended.
    EXPECT_FALSE(first->stopRequested());
    EXPECT_FALSE(first->active());
    EXPECT_FALSE(device->isOpen());
    EXPECT_EQ(view.panels[0], "Offline");
    // The ended object keeps its log, readable and unchanged.
    device->queueInput({4});
    // The byte 4 queued above is missing, because the port was closed and the loop had ended when
    // it came.
    EXPECT_EQ(entriesOf(*first), (std::vector<Entry>{{1, 1}, {1, 2}, {1, 3}}));

    // Stopping again, or closing the ports of the ended loop, returns at once.
    view.show(StopCapture(slot, session, enableTimer));
    view.show(session.ClosePorts(*first));
    // On at the start and off at each of the two stops: a repeated stop still switches the timer
    // off. Closing the ports does not touch it.
    EXPECT_EQ(timer, (std::vector<bool>{true, false, false}));

    // Clear: a new object, opened at once, keeps what OpenPorts stored.
    StartCapture(slot, enableTimer);
    TSerial *second = slot.SerialThread.get();
    // This open also purges the byte 4 that was queued while the port was closed, so the new log
    // starts empty.
    view.show(session.OpenPorts(*second, test::config(PortSelection{})));
    ASSERT_TRUE(second->active());
    EXPECT_EQ(second->log().length(), 0);
    device->queueInput({7});
    ASSERT_TRUE(eventually([&] { return second->log().length() == 2; }));
    // Checked again after a byte went through, when the new loop is surely running: its start must
    // not have cleared the port or the active flag.
    EXPECT_TRUE(second->active());
    EXPECT_TRUE(second->hasPort());
    view.show(StopCapture(slot, session, enableTimer));
}

} // namespace
} // namespace vexlor
