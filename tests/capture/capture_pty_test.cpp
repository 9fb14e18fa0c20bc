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

// The message without the line of reasons an open failure adds after it.
[[maybe_unused]] inline std::string firstLine(const std::string &text) {
    return text.substr(0, text.find('\n'));
}
[[maybe_unused]] inline std::vector<std::string> firstLines(std::vector<std::string> texts) {
    for (auto &t : texts) {
        t = firstLine(t);
    }
    return texts;
}

using test::bytesTagged;
using test::eventually;
using test::PtyPair;
using test::RecordingView;
using test::ScopedComMapping;
using test::sequence;

constexpr int kReceiveMs = 20000;

using Entry = std::pair<std::uint8_t, std::uint8_t>; // tag, byte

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
    void TearDown() override {
        StopCapture(slot, session, {}, [] {});
    }
    TSerial &serial() { return *slot.SerialThread; }
};

TEST_F(CaptureOverPtys, ThruSessionForwardsAndLogsBothDirections) {
    session.OpenPorts(serial(), test::config(PortSelection{0, 0, 0, 0, 0, 2}));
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
    session.OpenPorts(serial(), test::config(PortSelection{}));
    ASSERT_TRUE(serial().active());
    const auto bytes = sequence(1000, 7);
    SendCancel cancel;
    EXPECT_EQ(handOffBytes(
                  serial(), bytes, [] {}, cancel),
              bytes.size());
    EXPECT_EQ(device.receive(bytes.size(), kReceiveMs), bytes);
    ASSERT_TRUE(eventually([&] { return serial().log().length() == 2000; }));
    EXPECT_EQ(bytesTagged(serial(), LogOut), bytes);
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
        session.OpenPorts(serial(), test::config(c.selection));
        ASSERT_TRUE(serial().active());
        EXPECT_TRUE(view.errors.empty()) << view.errors[0];
        EXPECT_EQ(view.panels[1], c.panel1);
        session.ClosePorts(serial());
    }
}

TEST_F(CaptureOverPtys, OpenFailuresNameThePort) {
    // A device that does not exist.
    {
        ScopedComMapping missing(5, "/dev/vexlor-no-such-device");
        session.OpenPorts(serial(), test::config(PortSelection{4, 0, 0, 0, 0, 0}));
        EXPECT_EQ(firstLine(view.errors.back()), "Cannot open serial port COM5!");
        EXPECT_FALSE(serial().active());
    }
    // A port that someone else holds.
    VEXLOR_SKIP_UNDER_WINE(ExclusiveOpen);
    {
        PortError error;
        auto holder = openSerialPort(device.devicePath(), error);
        ASSERT_NE(holder, nullptr) << error.code;
        session.OpenPorts(serial(), test::config(PortSelection{}));
        EXPECT_EQ(firstLine(view.errors.back()), "Cannot open serial port COM1!");
        EXPECT_FALSE(serial().active());
    }
    // The monitored port changed to the thru port's number: the thru open fails, the session
    // goes on without it.
    PortSelection selection{0, 0, 0, 0, 0, 2};
    session.OpenPorts(serial(), test::config(selection));
    ASSERT_TRUE(serial().hasThru());
    selection.port = 1;
    session.portChanged(serial(), test::config(selection));
    EXPECT_EQ(firstLine(view.errors.back()), "Cannot open serial port COM2 for data thruput!");
    EXPECT_TRUE(serial().active());
    EXPECT_FALSE(serial().hasThru());
    EXPECT_EQ(view.panels[0], "COM2:115200,8N1");
    EXPECT_EQ(view.panels[1], "Data thruput disabled");
}

// Stop and Clear while both far ends keep talking: the stop returns with the thread ended and the
// ports free, the old log stays as it was, and the new object captures from its first pass.
TEST_F(CaptureOverPtys, StopAndClearWhileDataFlows) {
    session.OpenPorts(serial(), test::config(PortSelection{0, 0, 0, 0, 0, 2}));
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
    StopCapture(slot, session, {}, [] {});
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
    session.OpenPorts(serial(), test::config(PortSelection{0, 0, 0, 0, 0, 2}));
    ASSERT_TRUE(serial().active());
    ASSERT_TRUE(serial().hasThru());
    ASSERT_TRUE(eventually([&] {
        return !bytesTagged(serial(), LogIn).empty() && !bytesTagged(serial(), LogOut).empty();
    }));

    StopCapture(slot, session, {}, [] {});
    talking.store(false);
    deviceTalks.join();
    hostTalks.join();
    // Both ports are free again.
    PortError error;
    EXPECT_NE(openSerialPort(device.devicePath(), error), nullptr) << error.code;
    EXPECT_NE(openSerialPort(host.devicePath(), error), nullptr) << error.code;
}

} // namespace
} // namespace vexlor
