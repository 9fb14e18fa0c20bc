// The capture engine over real ports: pseudo-terminal pairs stand in for COM1 and COM2, the far
// ends for the device (behind the monitored port) and its host (behind the thru port).

#include "capture/capture_control.h"
#include "capture/port_session.h"
#include "capture/send_handoff.h"
#include "capture/serial.h"
#include "serialport/serial_port.h"
#include "support/pty_pair.h"
#include "support/wine_gaps.h"

#include "capture_test_util.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace vexlor {
namespace {

using test::bytesOf;
using test::bytesTagged;
using test::Entry;
using test::eventually;
using test::firstLine;
using test::firstLines;
using test::kReceiveMs;
using test::PtyPair;
using test::RecordingView;
using test::ScopedComMapping;
using test::sequence;

class CaptureOverPtys : public ::testing::Test {
protected:
    PtyPair device; // behind COM1
    PtyPair host;   // behind COM2
    ScopedComMapping com1{1, device.devicePath()};
    ScopedComMapping com2{2, host.devicePath()};
    RecordingView view;
    PortSession session{view};
    CaptureSlot slot;

    void SetUp() override { StartCapture(slot, {}); }
    void TearDown() override { view.show(StopCapture(slot, session, {})); }
    TSerial &serial() { return *slot.SerialThread; }
};

TEST_F(CaptureOverPtys, ThruSessionForwardsAndLogsBothDirections) {
    view.show(session.OpenPorts(serial(), test::config(PortSelection{0, 0, 0, 0, 0, 2})));
    ASSERT_TRUE(serial().active());
    ASSERT_TRUE(serial().hasThru()) << (view.errors.empty() ? "" : view.errors[0]);

    const auto fromDevice = sequence(3000, 1);
    const auto fromHost = sequence(2000, 2);
    // Both far ends talk at once.
    std::thread deviceTalks([&] { device.send(fromDevice); });
    host.send(fromHost);
    deviceTalks.join();

    EXPECT_EQ(host.receive(fromDevice.size(), kReceiveMs), fromDevice);
    EXPECT_EQ(device.receive(fromHost.size(), kReceiveMs), fromHost);
    ASSERT_TRUE(eventually([&] {
        return serial().log().length() ==
               static_cast<std::int32_t>(2 * (fromDevice.size() + fromHost.size()));
    }));
    EXPECT_EQ(bytesTagged(serial(), LogIn), fromDevice);
    EXPECT_EQ(bytesTagged(serial(), LogOut), fromHost);
}

TEST_F(CaptureOverPtys, HandedOffBytesReachTheDeviceWholeAndInOrder) {
    view.show(session.OpenPorts(serial(), test::config(PortSelection{})));
    ASSERT_TRUE(serial().active());
    const auto bytes = sequence(1000, 7);
    EXPECT_EQ(test::handOffAll(serial(), bytes), bytes.size());
    EXPECT_EQ(device.receive(bytes.size(), kReceiveMs), bytes);
    ASSERT_TRUE(eventually([&] { return serial().log().length() == 2000; }));
    EXPECT_EQ(bytesTagged(serial(), LogOut), bytes);
}

TEST_F(CaptureOverPtys, TwoBurstsAnIntervalApartAreStampedAtLeastThatFarApart) {
    view.show(session.OpenPorts(serial(), test::config(PortSelection{})));
    ASSERT_TRUE(serial().active());
    constexpr auto kInterval = std::chrono::milliseconds(300);

    device.send("ABCD");
    ASSERT_TRUE(eventually([&] { return serial().log().length() == 8; }));
    // The sender's pause: the first burst is in the log, so its time lies before this point and
    // the second burst's after it.
    std::this_thread::sleep_for(kInterval);
    device.send("EF");
    ASSERT_TRUE(eventually([&] { return serial().log().length() == 12; }));
    view.show(session.ClosePorts(serial()));

    const StampView times = serial().stamps();
    EXPECT_NE(times.originWallMicros(), 0);
    const auto first = times.microsOf(0);
    const auto lastOfFirst = times.microsOf(3);
    const auto second = times.microsOf(4);
    ASSERT_TRUE(first && lastOfFirst && second);
    EXPECT_LE(*first, *lastOfFirst);
    const auto interval = std::chrono::microseconds(kInterval).count();
    EXPECT_GE(*second - *lastOfFirst, interval);
    EXPECT_EQ(times.gapBefore(4), *second - *lastOfFirst);
    EXPECT_GE(times.microsOf(5), second);

    // The session's open and close frame the traffic.
    ASSERT_EQ(times.eventCount(), 2);
    EXPECT_EQ(times.event(0).kind, PortEvent::Opened);
    EXPECT_EQ(times.event(0).entry, 0);
    EXPECT_LE(times.event(0).micros, *first);
    EXPECT_EQ(times.event(1).kind, PortEvent::Closed);
    EXPECT_EQ(times.event(1).entry, 6);
    EXPECT_GE(times.event(1).micros, *times.microsOf(5));
}

// A send the device holds off (XOFF) goes out over as many passes as it takes: meanwhile both
// directions are still read, logged and forwarded, and the send is logged when it has left.
TEST_F(CaptureOverPtys, AHeldOffSendLeavesTheCaptureRunningAndIsLoggedWhenItGoesOut) {
    constexpr std::uint8_t kXon = 0x11;
    constexpr std::uint8_t kXoff = 0x13;
    auto [port, portError] = openSerialPort(device.devicePath());
    auto [thru, thruError] = openSerialPort(host.devicePath());
    ASSERT_TRUE(port && thru) << portError.describe() << ", " << thruError.describe();
    if (!port->forwardsWithoutWaiting()) {
        // Such a port sends with one timed write, which holds the loop until the device takes
        // the block or the write time-out passes; a send over several passes needs the pair
        // that never waits.
        GTEST_SKIP() << "this platform's serial port sends with one timed write";
    }
    LineSettings line;
    ASSERT_TRUE(port->getLineSettings(line));
    line.flags |= lineflag::kOutX; // the device's XOFF stops what the port sends
    ASSERT_TRUE(port->setLineSettings(line));
    // A write time-out far beyond the test: only the device's XON ends this send.
    ASSERT_TRUE(port->setTimeouts(Timeouts{0xFFFFFFFFu, 0, 0, 0, 600000}));
    TSerial capture;
    capture.attachPorts(std::move(port), std::move(thru));

    // Input is handled in order: once 'M' is logged, the XOFF before it holds the port off.
    device.send(std::vector<std::uint8_t>{kXoff, 'M'});
    ASSERT_TRUE(eventually([&] { return bytesTagged(capture, LogIn) == bytesOf("M"); }));
    const auto sent = sequence(kSendQueueSize, 5);
    ASSERT_EQ(capture.postSend(sent), sent.size());

    device.send("abc");
    host.send("xyz");
    EXPECT_EQ(host.receive(4, kReceiveMs), bytesOf("Mabc"));
    EXPECT_FALSE(capture.sendQueueFree()); // still held off, yet the device's bytes came through
    ASSERT_TRUE(eventually([&] { return bytesTagged(capture, LogOut) == bytesOf("xyz"); }));
    EXPECT_EQ(bytesTagged(capture, LogIn), bytesOf("Mabc"));

    // Released: the send goes out whole, before or after what the host sent (whichever the
    // loop took first), never mixed with it.
    device.send(std::vector<std::uint8_t>{kXon});
    auto sendFirst = sent;
    sendFirst.insert(sendFirst.end(), {'x', 'y', 'z'});
    auto hostFirst = bytesOf("xyz");
    hostFirst.insert(hostFirst.end(), sent.begin(), sent.end());
    const auto arrived = device.receive(sendFirst.size(), kReceiveMs);
    EXPECT_TRUE(arrived == sendFirst || arrived == hostFirst)
        << arrived.size() << " of " << sendFirst.size() << " bytes arrived";
    ASSERT_TRUE(eventually([&] { return capture.sendQueueFree(); }));
    auto logged = bytesOf("xyz");
    logged.insert(logged.end(), sent.begin(), sent.end());
    EXPECT_EQ(bytesTagged(capture, LogOut), logged);
    capture.stop();
}

TEST_F(CaptureOverPtys, LineSettingsReadBackFromTheDevice) {
    // The thru port's panel shows what the monitored port reports after the settings were
    // applied, so it proves the round trip through the device.
    struct Case {
        PortSelection selection;
        const char *panel1;
    };
    const Case cases[] = {
        {{0, 1, 0, 0, 0, 2}, "COM2:57600,8N1"},
        {{0, 4, 1, 1, 0, 2}, "COM2:9600,7E1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.panel1);
        view.show(session.OpenPorts(serial(), test::config(c.selection)));
        ASSERT_TRUE(serial().active());
        EXPECT_TRUE(view.errors.empty()) << view.errors[0];
        EXPECT_EQ(view.panels[1], c.panel1);
        view.show(session.ClosePorts(serial()));
    }
}

TEST_F(CaptureOverPtys, OpenFailuresNameThePort) {
    // A device that does not exist.
    {
        ScopedComMapping missing(5, "/dev/vexlor-no-such-device");
        view.show(session.OpenPorts(serial(), test::config(PortSelection{4, 0, 0, 0, 0, 0})));
        EXPECT_EQ(firstLine(view.errors.back()), "Cannot open serial port COM5!");
        EXPECT_FALSE(serial().active());
    }
    // A port that someone else holds.
    VEXLOR_SKIP_UNDER_WINE(ExclusiveOpen);
    {
        auto [holder, error] = openSerialPort(device.devicePath());
        ASSERT_NE(holder, nullptr) << error.code;
        view.show(session.OpenPorts(serial(), test::config(PortSelection{})));
        EXPECT_EQ(firstLine(view.errors.back()), "Cannot open serial port COM1!");
        EXPECT_FALSE(serial().active());
    }
    // The monitored port changed to the thru port's number: the thru open fails, the session
    // goes on without it.
    PortSelection selection{0, 0, 0, 0, 0, 2};
    view.show(session.OpenPorts(serial(), test::config(selection)));
    ASSERT_TRUE(serial().hasThru());
    selection.port = 1;
    view.show(session.portChanged(serial(), test::config(selection)));
    EXPECT_EQ(firstLine(view.errors.back()), "Cannot open serial port COM2 for data thruput!");
    EXPECT_TRUE(serial().active());
    EXPECT_FALSE(serial().hasThru());
    EXPECT_EQ(view.panels[0], "COM2:115200,8N1");
    EXPECT_EQ(view.panels[1], "Data thruput disabled");
}

// Stop and Clear while both far ends keep talking: the stop returns with the thread ended and the
// ports free, the old log stays as it was, and the new object captures from its first pass.
TEST_F(CaptureOverPtys, StopAndClearWhileDataFlows) {
    view.show(session.OpenPorts(serial(), test::config(PortSelection{0, 0, 0, 0, 0, 2})));
    ASSERT_TRUE(serial().hasThru());

    std::atomic<bool> talking{true};
    auto talk = [&](PtyPair &end, std::uint8_t value) {
        std::vector<std::uint8_t> burst(32, value);
        while (talking.load()) {
            end.send(burst);
            end.receive(4096, 1); // keep the far end's input drained
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    std::thread deviceTalks(talk, std::ref(device), std::uint8_t{0xD1});
    std::thread hostTalks(talk, std::ref(host), std::uint8_t{0x40});

    ASSERT_TRUE(eventually([&] { return serial().log().length() > 2000; }));

    // Clear: StopCapture, StartCapture, OpenPorts.
    TSerial *old = slot.SerialThread.get();
    view.show(StopCapture(slot, session, {}));
    EXPECT_TRUE(old->finished());
    EXPECT_FALSE(old->hasPort());
    const std::int32_t frozen = old->log().length();
    EXPECT_EQ(frozen % 2, 0);
    std::vector<std::uint8_t> before(old->log().data(), old->log().data() + frozen);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(old->log().length(), frozen);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), old->log().data()));
    for (std::int32_t i = 0; i < frozen; i += 2) {
        std::uint8_t tag = old->log().data()[i], byte = old->log().data()[i + 1];
        ASSERT_TRUE((tag == LogIn && byte == 0xD1) || (tag == LogOut && byte == 0x40)) << i;
    }

    StartCapture(slot, {});
    view.show(session.OpenPorts(serial(), test::config(PortSelection{0, 0, 0, 0, 0, 2})));
    ASSERT_TRUE(serial().active());
    ASSERT_TRUE(serial().hasThru());
    ASSERT_TRUE(eventually([&] {
        return !bytesTagged(serial(), LogIn).empty() && !bytesTagged(serial(), LogOut).empty();
    }));

    view.show(StopCapture(slot, session, {}));
    talking.store(false);
    deviceTalks.join();
    hostTalks.join();
    // Both ports are free again.
    for (const std::string &free : {device.devicePath(), host.devicePath()}) {
        const OpenedPort opened = openSerialPort(free);
        EXPECT_NE(opened.port, nullptr) << free << ": " << opened.error.code;
    }
}

} // namespace
} // namespace vexlor
