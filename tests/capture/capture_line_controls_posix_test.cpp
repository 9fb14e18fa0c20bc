// The user's line controls through the real capture loop: DTR, RTS and breaks reach the scripted
// port, are recorded as that port's line events, and are refused (and told) where the handshake
// owns the line or the port cannot do them.

#include "capture/serial.h"
#include "support/fake_serial_port.h"

#include "capture_test_util.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

using test::eventually;
using test::FakePort;

// Takes one snapshot and reads both the count and the events from it, so the loop's bound holds
// while the capture thread goes on recording. The result is in recorded order, which is why index
// 2 is the first event after the open's two.
std::vector<LineEventKind> kindsOf(const TSerial &serial, PortRole role) {
    const StampView view = serial.stamps();
    std::vector<LineEventKind> out;
    for (std::int32_t i = 0; i < view.lineEventCount(role); ++i) {
        out.push_back(view.lineEvent(role, i).kind);
    }
    return out;
}

// A session that is already running when the constructor returns. portFlags shape the monitored
// port alone; the thru port keeps the fake's own settings.
struct Rig {
    explicit Rig(std::uint32_t portFlags = 0) {
        PortError error;
        LineSettings settings;
        settings.flags = lineflag::kBinary | portFlags;
        // Has to come before attachPorts: the open records its DTR and RTS levels from these
        // settings, and the handshake flags in them decide which controls are refused.
        port->setReported(settings);
        serial.attachPorts(FakePort::open(port, error), FakePort::open(thru, error));
    }
    FakePort &of(PortRole role) { return role == PortRole::Monitored ? *port : *thru; }
    // Other kinds of events returned by the same takePortEvents() call are dropped here, so a test
    // that needs them cannot call this first.
    std::vector<PortStateEvent> refusals() {
        std::vector<PortStateEvent> out;
        for (PortStateEvent &e : serial.takePortEvents()) {
            if (e.kind == PortStateEvent::LineControlRefused) {
                out.push_back(e);
            }
        }
        return out;
    }

    // The test shares each fake with the handle given to the session, so what the port saw can
    // still be read after detachPorts(). Declared before serial, the fakes also outlive it on
    // destruction.
    std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
    std::shared_ptr<FakePort> thru = std::make_shared<FakePort>();
    TSerial serial;
};

TEST(CaptureLineControls, EachControlReachesItsPortAndIsRecordedThere) {
    struct Case {
        LineCommand command;
        LineSignal line;
        // The level the port is told first, which can differ from the command's own: the break
        // case posts false with a length of 20, and the port still sees the line go on.
        bool on;
        LineEventKind recorded;
    };
    const Case cases[] = {
        {{PortRole::Monitored, LineSignal::Dtr, true}, LineSignal::Dtr, true, LineEventKind::DtrOn},
        {{PortRole::Monitored, LineSignal::Rts, false},
         LineSignal::Rts,
         false,
         LineEventKind::RtsOff},
        {{PortRole::Thru, LineSignal::Rts, true}, LineSignal::Rts, true, LineEventKind::RtsOn},
        {{PortRole::Thru, LineSignal::Break, false, 20},
         LineSignal::Break,
         true,
         LineEventKind::BreakSent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.recorded));
        Rig rig;
        const PortRole other =
            c.command.role == PortRole::Monitored ? PortRole::Thru : PortRole::Monitored;
        rig.serial.postLineCommand(c.command);
        // Two events from the open plus this control make three. The count rises even if the level
        // does not change: RTS opens off here, and the RTS-off case still adds its event.
        ASSERT_TRUE(eventually([&] { return kindsOf(rig.serial, c.command.role).size() == 3; }));
        // After the two levels the open recorded.
        EXPECT_EQ(kindsOf(rig.serial, c.command.role)[2], c.recorded);
        EXPECT_EQ(kindsOf(rig.serial, other).size(), 2u);
        const auto controls = rig.of(c.command.role).lineControls();
        ASSERT_FALSE(controls.empty());
        // Just the first control is compared, because a break is followed by a second one that
        // ends it, and that may or may not have arrived yet.
        EXPECT_EQ(controls[0].line, c.line);
        EXPECT_EQ(controls[0].on, c.on);
        EXPECT_TRUE(rig.of(other).lineControls().empty());
        // Applying the level to the flags once more must leave them as they are, which holds only
        // if they state it already. A break is not a lasting level, so it is left out.
        if (c.line != LineSignal::Break) {
            // The port's settings say the level from now on (what a reopen or the thru copies).
            EXPECT_EQ(
                lineflag::withOutputLine(rig.of(c.command.role).lineSettings().flags, c.line, c.on),
                rig.of(c.command.role).lineSettings().flags);
        }
        EXPECT_TRUE(rig.refusals().empty());
    }
}

TEST(CaptureLineControls, ABreakLastsItsLengthOnAQuietLine) {
    Rig rig;
    constexpr int kBreakMs = 80;
    rig.serial.postLineCommand({PortRole::Monitored, LineSignal::Break, true, kBreakMs});
    // The on and the off that ends it. sendingBreak() is then read without a further wait, so it
    // must be false by the time the off shows at the port.
    ASSERT_TRUE(eventually([&] { return rig.port->lineControls().size() == 2; }));
    EXPECT_FALSE(rig.serial.sendingBreak(PortRole::Monitored));
    const auto controls = rig.port->lineControls();
    EXPECT_TRUE(controls[0].on);
    EXPECT_FALSE(controls[1].on);
    // A lower bound alone: a busy machine may end the break late, so 95 ms passes, while 79 ms
    // fails.
    EXPECT_GE(controls[1].at - controls[0].at, std::chrono::milliseconds(kBreakMs));
}

TEST(CaptureLineControls, ClosingTheSessionEndsABreak) {
    Rig rig;
    // The length has to outlast the wait below. If the break ran out by itself, the off control
    // would say nothing about closing the session.
    rig.serial.postLineCommand({PortRole::Monitored, LineSignal::Break, true, kMaxBreakMs});
    ASSERT_TRUE(eventually([&] { return rig.serial.sendingBreak(PortRole::Monitored); }));
    rig.serial.detachPorts();
    const auto controls = rig.port->lineControls();
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_FALSE(controls[1].on);
    EXPECT_FALSE(rig.serial.sendingBreak(PortRole::Monitored));
}

TEST(CaptureLineControls, RefusalsAreToldAndNothingIsRecorded) {
    struct Case {
        const char *name;
        std::uint32_t flags;
        // An errno value the fake port fails line controls with; 0 leaves it working, so that the
        // refusal comes from the handshake flags.
        int portFault;
        LineCommand command;
        const char *why; // in the refusal's detail
    };
    const Case cases[] = {
        {"hardware flow owns RTS",
         lineflag::kOutxCtsFlow | lineflag::kRtsControlHandshake,
         0,
         {PortRole::Monitored, LineSignal::Rts, false},
         "hardware handshake drives RTS"},
        {"the DTR handshake owns DTR",
         lineflag::kDtrControlHandshake,
         0,
         {PortRole::Monitored, LineSignal::Dtr, false},
         "DTR handshake drives DTR"},
        {"the port cannot",
         0,
         ENOTTY,
         {PortRole::Monitored, LineSignal::Break, true, 10},
         "no lines here"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.flags);
        if (c.portFault != 0) {
            // Set once the session is open, so the fault meets the posted control and the open
            // still records its two levels.
            rig.port->setFaults({.lineControl = c.portFault, .detail = "no lines here"});
        }
        rig.serial.postLineCommand(c.command);
        std::vector<PortStateEvent> refused;
        // Refusals are gathered across polls, because one taken by a poll is not counted on to be
        // there at the next.
        ASSERT_TRUE(eventually([&] {
            for (PortStateEvent &e : rig.refusals()) {
                refused.push_back(e);
            }
            return !refused.empty();
        }));
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].role, PortRole::Monitored);
        EXPECT_EQ(refused[0].control, lineCommandKind(c.command));
        EXPECT_NE(refused[0].error.detail.find(c.why), std::string::npos)
            << refused[0].error.detail;
        // Holds for the port fault too: a control that fails is not listed among those the port
        // carried out.
        EXPECT_TRUE(rig.port->lineControls().empty());
        EXPECT_FALSE(rig.serial.sendingBreak(PortRole::Monitored));
        // Ends the loop before the count, so no event can be added after it and two is final.
        rig.serial.detachPorts();
        EXPECT_EQ(kindsOf(rig.serial, PortRole::Monitored).size(), 2u); // the open's alone
    }
    // Where the handshake owns RTS, DTR is still the user's.
    Rig rig(lineflag::kOutxCtsFlow | lineflag::kRtsControlHandshake);
    rig.serial.postLineCommand({PortRole::Monitored, LineSignal::Dtr, true});
    // Waiting for the control at the port means the command has been handled before the refusals
    // are read.
    ASSERT_TRUE(eventually([&] { return rig.port->lineControls().size() == 1; }));
    EXPECT_TRUE(rig.refusals().empty());
}

TEST(CaptureLineControls, ControlsPostedWhileInactiveAreNotCarriedOutLater) {
    TSerial serial;
    serial.postLineCommand({PortRole::Monitored, LineSignal::Dtr, true});
    auto port = std::make_shared<FakePort>();
    PortError error;
    serial.attachPorts(FakePort::open(port, error), nullptr);
    // A control posted now goes after nothing stale: the first one the port sees is this.
    serial.postLineCommand({PortRole::Monitored, LineSignal::Rts, true});
    ASSERT_TRUE(eventually([&] { return !port->lineControls().empty(); }));
    // The list is read after the loop has ended, so a stale DTR control would show whether it went
    // out before the RTS one or after it: the count would be 2.
    serial.detachPorts();
    const auto controls = port->lineControls();
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].line, LineSignal::Rts);
}

} // namespace
} // namespace vexlor
