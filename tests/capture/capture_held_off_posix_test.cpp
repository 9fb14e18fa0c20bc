// A session whose monitored port holds a send off (the device sent XOFF) ends at once: the send has
// no time-out here, so a detach that waited for it would never return. The next capture on the same
// capture thread starts clean: nothing of the held send comes out, and a new send goes out whole
// and is logged.

#include "capture/port_config.h"
#include "capture/port_session.h"
#include "capture/serial.h"
#include "serialport/serial_port.h"
#include "support/pty_pair.h"

#include "capture_test_util.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

using test::bytesTagged;
using test::eventually;
using test::kReceiveMs;
using test::PtyPair;

constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;

// Opens the device end as the session does (its line settings for the handshake selector's index,
// purged), but with no write time-out: a send held off stays held off until the session ends.
std::unique_ptr<SerialPort> openWithoutWriteLimit(const PtyPair &pty, int handshake) {
    auto [port, error] = openSerialPort(pty.devicePath());
    EXPECT_NE(port, nullptr) << error.describe();
    if (port == nullptr) {
        return nullptr;
    }
    Timeouts timeouts = kSessionTimeouts;
    timeouts.writeTotalConstant = 0;
    timeouts.writeTotalMultiplier = 0;
    port->setTimeouts(timeouts);
    LineSettings settings;
    port->getLineSettings(settings);
    PortSelection selection;
    selection.handshake = handshake;
    EXPECT_TRUE(port->setLineSettings(lineSettingsFor(settings, test::config(selection))));
    port->purge(kPurgeRxClear | kPurgeTxClear);
    return std::move(port);
}

TEST(HeldOffSend, EndingTheSessionDoesNotWaitForTheSendAndTheNextCaptureStartsClean) {
    constexpr int kXonXoff = 3; // the handshake selector's index
    PtyPair device;
    TSerial serial;
    serial.attachPorts(openWithoutWriteLimit(device, kXonXoff), nullptr);
    ASSERT_TRUE(serial.hasPort());

    // The port has taken the XOFF once the marker after it is in the log.
    device.send(std::vector<std::uint8_t>{kXoff, 'M'});
    ASSERT_TRUE(
        eventually([&] { return bytesTagged(serial, LogIn) == std::vector<std::uint8_t>{'M'}; }));

    const auto held = test::sequence(kSendQueueSize, 3);
    const std::uint64_t passes = serial.passCount();
    ASSERT_EQ(serial.postSend(held), held.size());
    // The loop has begun the send (a pass after the one the post woke), and nothing of it can
    // leave: without a time-out the queue stays taken.
    ASSERT_TRUE(eventually([&] { return serial.passCount() >= passes + 2; }));
    ASSERT_FALSE(serial.sendQueueFree());

    TSerial::Ports ports = serial.detachPorts();
    EXPECT_FALSE(serial.active());
    EXPECT_TRUE(serial.sendQueueFree());
    EXPECT_TRUE(bytesTagged(serial, LogOut).empty()); // nothing of the send left
    ports = {};

    // The next capture, on the same thread, opens the port purged; the device lets it send.
    serial.attachPorts(openWithoutWriteLimit(device, kXonXoff), nullptr);
    device.send(std::vector<std::uint8_t>{kXon});
    const std::vector<std::uint8_t> next{'Z', 'Y'};
    ASSERT_TRUE(eventually([&] { return serial.sendQueueFree(); }));
    ASSERT_EQ(serial.postSend(next), next.size());
    EXPECT_EQ(device.receive(next.size(), kReceiveMs), next);
    ASSERT_TRUE(eventually([&] { return bytesTagged(serial, LogOut) == next; }));
    // Nothing of the held send follows.
    EXPECT_TRUE(device.receive(1, 300).empty());
    serial.stop();
}

} // namespace
} // namespace vexlor
