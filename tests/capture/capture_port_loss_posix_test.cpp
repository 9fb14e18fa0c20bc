// The capture engine when a port goes away and comes back: pseudo-terminal pairs behind symbolic
// links stand in for COM1 and COM2, and a pty's far end closed is an adapter pulled out. POSIX
// only: under Wine the COM ports are fixed to the session's pty pairs for the whole run, and the
// session holds both ends of each open, so no port can be made to vanish or come back.

#include "capture/capture_control.h"
#include "capture/port_session.h"
#include "capture/send_handoff.h"
#include "capture/serial.h"
#include "support/pluggable_ports.h"
#include "support/pty_pair.h"

#include "capture_session_fixture.h"
#include "capture_test_util.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace vexlor {
namespace {

using test::bytesOf;
using test::Entry;
using test::eventually;
using test::kReceiveMs;
using test::PtyPair;
using test::RecordingView;
using test::ScopedComMapping;

// Adapters pulled out and plugged back in (support/pluggable_ports.h): the far end of a pty
// closed (the program's end hangs up), then a new pty behind the same symlink path.
class PortLossOverPtys : protected test::PluggablePorts, public test::RunningCapture {
protected:
    PortConfig cfg = test::config(PortSelection{0, 0, 0, 0, 0, 2});

    std::unique_ptr<PtyPair> &far(PortRole role) {
        return role == PortRole::Monitored ? device : host;
    }
    std::string linkOf(PortRole role) const {
        return role == PortRole::Monitored ? deviceLink : hostLink;
    }

    void SetUp() override { startCapture(); }
};

// The loop's passes per attempt to reopen a lost port, measured over `attempts` attempts: a
// count, not a time, so a slow machine cannot fail it. An idle loop waits kQuietWaitMs per pass
// and tries once per such interval, so a pass or two per attempt; a loop that spins on the lost
// port makes hundreds.
double passesPerReopenAttempt(TSerial &serial, std::uint64_t attempts) {
    const std::uint64_t passes0 = serial.passCount();
    const std::uint64_t attempts0 = serial.reopenAttempts();
    if (!eventually([&] { return serial.reopenAttempts() >= attempts0 + attempts; })) {
        ADD_FAILURE() << "no attempts to reopen the lost port";
        return 0;
    }
    return static_cast<double>(serial.passCount() - passes0) /
           static_cast<double>(serial.reopenAttempts() - attempts0);
}

TEST_F(PortLossOverPtys, EitherPortUnpluggedIsReportedThenReopenedIntoTheSameLog) {
    for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
        SCOPED_TRACE(role == PortRole::Monitored ? "monitored port" : "thru port");
        view = RecordingView{};
        const std::int32_t eventsBefore = serial().stamps().eventCount();
        view.show(session.OpenPorts(serial(), cfg));
        ASSERT_TRUE(serial().hasThru()) << (view.errors.empty() ? "" : view.errors[0]);
        const std::int32_t start = serial().log().length();

        device->send("AB");
        ASSERT_EQ(host->receive(2, kReceiveMs), bytesOf("AB"));

        // Pulled out: the device node goes, and with it the link to it, as udev removes it. A
        // link left pointing at the dead /dev/pts/N would let the reopener find whatever pty
        // another process gets under that number next.
        const auto pulledAt = std::chrono::system_clock::now();
        pullOut(far(role), linkOf(role));
        ASSERT_TRUE(eventually([&] { return serial().portLost(role); }));
        std::vector<PortStateEvent> events =
            view.show(session.reportPortEvents(serial(), cfg)).events;
        // The loss, and on a slow machine perhaps already why the first attempt failed.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].kind, PortStateEvent::Lost);
        EXPECT_EQ(events[0].role, role);
        // The loop's own time of the loss: the hang-up wakes its wait at once, so it does not
        // take a quiet interval (420 ms) or a retry to notice.
        EXPECT_LT(events[0].when - pulledAt, std::chrono::milliseconds(500));
        ASSERT_FALSE(view.notices.empty());
        EXPECT_NE(view.notices[0].find("disconnected"), std::string::npos) << view.notices[0];
        const int panel = role == PortRole::Monitored ? 0 : 1;
        EXPECT_EQ(view.panels[panel].rfind("Waiting for COM" + std::to_string(panel + 1), 0), 0u)
            << view.panels[panel];

        // While lost the loop does not spin on the port it lost.
        EXPECT_LE(passesPerReopenAttempt(serial(), 3), 8.0);

        if (role == PortRole::Monitored) {
            // What the host sends now goes nowhere: not logged as sent, counted; sends refused.
            host->send("xy");
            ASSERT_TRUE(eventually([&] { return serial().undeliveredBytes(role) >= 2; }))
                << "still lost: " << serial().portLost(role);
            EXPECT_EQ(test::handOffAll(serial(), {1, 2}), 0u);
        } else {
            // The device is still captured; what it says cannot reach the host and is counted.
            device->send("zz");
            ASSERT_TRUE(eventually([&] { return serial().undeliveredBytes(role) >= 2; }));
        }

        far(role) = plugIn(role == PortRole::Monitored ? deviceLink : hostLink);
        ASSERT_TRUE(eventually([&] { return !serial().portLost(role); }));
        const std::vector<PortStateEvent> back =
            view.show(session.reportPortEvents(serial(), cfg)).events;
        events.insert(events.end(), back.begin(), back.end());
        // Every attempt failed for the one reason (the link was gone): told once.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[1].kind, PortStateEvent::StillLost);
        EXPECT_EQ(events[1].error.kind, PortErrorKind::NotFound);
        EXPECT_EQ(events[2].kind, PortStateEvent::Reconnected);
        // Back, and what went nowhere meanwhile is told with its count.
        ASSERT_EQ(view.notices.size(), 4u);
        EXPECT_NE(view.notices[1].find("is not back yet (not present)"), std::string::npos)
            << view.notices[1];
        EXPECT_NE(view.notices[2].find("back; capture goes on"), std::string::npos)
            << view.notices[2];
        EXPECT_EQ(view.notices[3].rfind("2 bytes meant for COM" + std::to_string(panel + 1), 0), 0u)
            << view.notices[3];
        EXPECT_EQ(view.panels[panel].rfind("COM" + std::to_string(panel + 1) + ":", 0), 0u)
            << view.panels[panel];

        device->send("CD");
        EXPECT_EQ(host->receive(2, kReceiveMs), bytesOf("CD"));
        host->send("ef");
        EXPECT_EQ(device->receive(2, kReceiveMs), bytesOf("ef"));
        ASSERT_TRUE(eventually([&] { return serial().log().length() >= start + 2 * 6; }));
        view.show(session.ClosePorts(serial()));
        EXPECT_EQ(view.notices.size(), 4u) << "nothing more went undelivered";

        LogView log = serial().view();
        std::vector<Entry> expected{{LogIn, 'A'}, {LogIn, 'B'}};
        if (role == PortRole::Thru) {
            expected.insert(expected.end(), {{LogIn, 'z'}, {LogIn, 'z'}});
        }
        expected.insert(expected.end(), {{LogIn, 'C'}, {LogIn, 'D'}, {LogOut, 'e'}, {LogOut, 'f'}});
        std::vector<Entry> got;
        for (std::int32_t i = start; i + 1 < log.length; i += 2) {
            got.push_back({log.data[i], log.data[i + 1]});
        }
        EXPECT_EQ(got, expected);

        // The log's events are the monitored port's: this session's open and close, and its
        // loss and return in between, at the entries where they happened.
        const StampView times = serial().stamps();
        std::vector<PortEvent> kinds;
        std::vector<std::int32_t> at;
        for (std::int32_t i = eventsBefore; i < times.eventCount(); ++i) {
            kinds.push_back(times.event(i).kind);
            at.push_back(times.event(i).entry);
            if (i > 0) {
                EXPECT_GE(times.event(i).micros, times.event(i - 1).micros);
            }
        }
        const std::int32_t first = start / 2;
        const auto end = static_cast<std::int32_t>(first + expected.size());
        if (role == PortRole::Monitored) {
            EXPECT_EQ(kinds, (std::vector<PortEvent>{PortEvent::Opened, PortEvent::Lost,
                                                     PortEvent::Reconnected, PortEvent::Closed}));
            EXPECT_EQ(at, (std::vector<std::int32_t>{first, first + 2, first + 2, end}));
        } else {
            EXPECT_EQ(kinds, (std::vector<PortEvent>{PortEvent::Opened, PortEvent::Closed}));
            EXPECT_EQ(at, (std::vector<std::int32_t>{first, end}));
        }
    }
}

// A port that stays away says why its reopening fails: once when a reason first appears and
// again only when it changes, however many attempts fail in between.
TEST_F(PortLossOverPtys, FailingReopensSayWhyOncePerReason) {
    view.show(session.OpenPorts(serial(), cfg));
    ASSERT_TRUE(serial().active()) << (view.errors.empty() ? "" : view.errors[0]);
    pullOut(device, deviceLink);
    ASSERT_TRUE(eventually([&] { return serial().portLost(PortRole::Monitored); }));

    // What the link leads to in turn, each for at least two failed attempts. An attempt starts
    // only after the last one's outcome was taken, so two more starts than counted at the change
    // mean one attempt has run and been taken wholly after it.
    const struct {
        const char *what;
        std::function<void()> make;
        PortErrorKind kind;
    } steps[] = {
        {"nothing", [] {}, PortErrorKind::NotFound},
        {"a regular file", [&] { std::ofstream(deviceLink) << "not a terminal"; },
         PortErrorKind::NotSerialDevice},
        {"a regular file still", [] {}, PortErrorKind::NotSerialDevice},
        {"nothing again", [&] { std::filesystem::remove(deviceLink); }, PortErrorKind::NotFound},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.make();
        const std::uint64_t attempts = serial().reopenAttempts();
        ASSERT_TRUE(eventually([&] { return serial().reopenAttempts() >= attempts + 3; }));
    }
    device = plugIn(deviceLink);
    ASSERT_TRUE(eventually([&] { return !serial().portLost(PortRole::Monitored); }));

    const std::vector<PortStateEvent> events =
        view.show(session.reportPortEvents(serial(), cfg)).events;
    std::vector<std::pair<PortStateEvent::Kind, PortErrorKind>> got;
    for (const PortStateEvent &event : events) {
        got.emplace_back(event.kind, event.error.kind);
    }
    const std::vector<std::pair<PortStateEvent::Kind, PortErrorKind>> expected{
        {PortStateEvent::Lost, PortErrorKind::DeviceGone},
        {PortStateEvent::StillLost, PortErrorKind::NotFound},
        {PortStateEvent::StillLost, PortErrorKind::NotSerialDevice},
        {PortStateEvent::StillLost, PortErrorKind::NotFound},
        {PortStateEvent::Reconnected, PortErrorKind::None},
    };
    EXPECT_EQ(got, expected);
    const std::string label = "COM1 (" + deviceLink + ")";
    ASSERT_EQ(view.notices.size(), 5u);
    EXPECT_EQ(view.notices[1], label + " is not back yet (not present); still trying");
    EXPECT_EQ(view.notices[2], label + " is not back yet (not a serial device); still trying");
    EXPECT_EQ(view.notices[3], view.notices[1]);
    EXPECT_EQ(view.notices[4], label + " is back; capture goes on");
}

TEST_F(PortLossOverPtys, WithReconnectingOffALostPortStaysLostUntilTheSessionIsActivatedAgain) {
    serial().setReconnect(false);
    view.show(session.OpenPorts(serial(), cfg));
    ASSERT_TRUE(serial().hasThru()) << (view.errors.empty() ? "" : view.errors[0]);

    pullOut(device, deviceLink);
    ASSERT_TRUE(eventually([&] { return serial().portLost(PortRole::Monitored); }));
    view.show(session.reportPortEvents(serial(), cfg));
    EXPECT_EQ(view.panels[0], "Disconnected");
    ASSERT_EQ(view.notices.size(), 1u);
    EXPECT_NE(view.notices[0].find("reconnecting is off"), std::string::npos) << view.notices[0];

    // The device is back, and the loop has had several quiet passes (each as long as a retry
    // interval) to take it: it does not, and never tries.
    device = plugIn(deviceLink);
    const std::uint64_t passes = serial().passCount();
    ASSERT_TRUE(eventually([&] { return serial().passCount() >= passes + 6; }));
    EXPECT_TRUE(serial().portLost(PortRole::Monitored));
    EXPECT_EQ(serial().reopenAttempts(), 0u);
    EXPECT_TRUE(view.show(session.reportPortEvents(serial(), cfg)).events.empty());
    EXPECT_EQ(view.panels[0], "Disconnected");

    // Deactivate and activate: the device at the path is used again.
    view.show(session.ClosePorts(serial()));
    view.show(session.OpenPorts(serial(), cfg));
    ASSERT_TRUE(serial().active());
    EXPECT_FALSE(serial().portLost(PortRole::Monitored));
    device->send("ok");
    EXPECT_EQ(host->receive(2, kReceiveMs), bytesOf("ok"));
}

// A host that stops reading for longer than the write time-outs while the device keeps sending:
// the kernel's buffers fill, the rest waits in the forwarding buffer, and once the host reads
// again everything arrives, in order, with nothing dropped.
TEST_F(PortLossOverPtys, AHeldOffHostGetsEverythingInOrderOnceItReadsAgain) {
    view.show(session.OpenPorts(serial(), cfg));
    ASSERT_TRUE(serial().hasThru()) << (view.errors.empty() ? "" : view.errors[0]);
    const std::int32_t start = serial().log().length();

    constexpr std::size_t kBytes = 200 * 1024; // well beyond what the pty buffers hold
    std::vector<std::uint8_t> sent(kBytes);
    for (std::size_t i = 0; i < kBytes; ++i) {
        sent[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    device->send(sent); // the host reads nothing meanwhile
    ASSERT_TRUE(eventually(
        [&] { return serial().log().length() >= start + static_cast<std::int32_t>(2 * kBytes); }));
    // Held off over several quiet passes, each longer than a write's time-outs (100 ms plus
    // 20 ms a byte for a short write), so that a write that gives up cannot go unnoticed.
    const std::uint64_t passes = serial().passCount();
    ASSERT_TRUE(eventually([&] { return serial().passCount() >= passes + 4; }));
    EXPECT_EQ(serial().undeliveredBytes(PortRole::Thru), 0u);

    EXPECT_EQ(host->receive(kBytes, kReceiveMs * 3), sent);
    EXPECT_EQ(serial().undeliveredBytes(PortRole::Thru), 0u);
    view.show(session.reportPortEvents(serial(), cfg));
    view.show(session.ClosePorts(serial()));
    EXPECT_TRUE(view.notices.empty()) << view.notices.front();
}

// Closing while bytes wait in the forwarding buffer for a host that has stopped reading: the
// log shows them as forwarded, so they go out as the host reads again during the close, or the
// user is told how many did not. Without the hand-over the buffer's bytes vanished unannounced.
TEST_F(PortLossOverPtys, ClosingHandsOnTheBytesWaitingForAPortOrSaysHowManyDidNotGo) {
    view.show(session.OpenPorts(serial(), cfg));
    ASSERT_TRUE(serial().hasThru()) << (view.errors.empty() ? "" : view.errors[0]);
    const std::int32_t start = serial().log().length();

    constexpr std::size_t kBytes = 200 * 1024; // more than the pty buffers hold
    std::vector<std::uint8_t> sent(kBytes);
    for (std::size_t i = 0; i < kBytes; ++i) {
        sent[i] = static_cast<std::uint8_t>((i * 13 + i / 241) & 0xFF);
    }
    device->send(sent);
    // All accepted and logged while the host reads nothing: the rest waits in the buffer.
    ASSERT_TRUE(eventually(
        [&] { return serial().log().length() >= start + static_cast<std::int32_t>(2 * kBytes); }));

    // The host reads again only once the close has begun, so nothing leaves through the
    // ordinary passes any more.
    std::vector<std::uint8_t> received;
    std::thread hostReads([&] {
        if (eventually([&] { return !serial().active(); })) {
            received = host->receive(kBytes, kReceiveMs);
        }
    });
    view.show(session.ClosePorts(serial()));
    hostReads.join();

    ASSERT_LE(received.size(), kBytes);
    EXPECT_TRUE(std::equal(received.begin(), received.end(), sent.begin()));
    const std::uint64_t undelivered = serial().undeliveredBytes(PortRole::Thru);
    EXPECT_EQ(received.size() + undelivered, kBytes);
    if (undelivered > 0) { // a host kept off the processor too long: then the user hears of it
        ASSERT_EQ(view.notices.size(), 1u);
        EXPECT_NE(view.notices[0].find(std::to_string(undelivered) + " bytes"), std::string::npos)
            << view.notices[0];
    }
}

// A pseudo-terminal named by its own number does not come back: the next terminal opened on the
// machine (a new login's, another program's) gets that number, and must be left alone.
TEST_F(PortLossOverPtys, APseudoTerminalNamedByItsNumberIsNotReopenedWhenItsFarEndCloses) {
    auto pair = std::make_unique<PtyPair>();
    const std::string path = pair->devicePath();
    ScopedComMapping com3{3, path};
    pair->closeNearEnd();
    const PortConfig com3Only = test::config(PortSelection{2, 0, 0, 0, 0, 0});
    view.show(session.OpenPorts(serial(), com3Only));
    ASSERT_TRUE(serial().active()) << (view.errors.empty() ? "" : view.errors[0]);

    pair.reset();
    ASSERT_TRUE(eventually([&] { return serial().portLost(PortRole::Monitored); }));
    view.show(session.reportPortEvents(serial(), com3Only));
    EXPECT_EQ(view.panels[0], "Disconnected");
    ASSERT_EQ(view.notices.size(), 1u);
    EXPECT_NE(view.notices[0].find("does not come back"), std::string::npos) << view.notices[0];

    // Numbers are reused lowest first: the next terminals most likely get it again.
    std::vector<std::unique_ptr<PtyPair>> next;
    for (int i = 0; i < 4 && (next.empty() || next.back()->devicePath() != path); ++i) {
        next.push_back(std::make_unique<PtyPair>());
        next.back()->closeNearEnd();
    }
    const std::uint64_t passes = serial().passCount();
    ASSERT_TRUE(eventually([&] { return serial().passCount() >= passes + 4; }));
    EXPECT_TRUE(serial().portLost(PortRole::Monitored));
    EXPECT_EQ(serial().reopenAttempts(), 0u);
    if (next.back()->devicePath() == path) {
        // The new terminal at that number is not ours: nothing in this process has it open (its
        // test pair holds only the far end, which is /dev/ptmx).
        int held = 0;
        for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            held += std::filesystem::read_symlink(fd.path(), ec).string() == path ? 1 : 0;
        }
        EXPECT_EQ(held, 0);
    }
}

} // namespace
} // namespace vexlor
