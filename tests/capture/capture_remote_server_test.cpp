// The capture engine with a remote port served by the test itself on 127.0.0.1, as the window
// and the command line open it: what the user reads when the open fails, and a server that goes
// away and comes back on its port. These run the same in the Linux build and under Wine; the
// same with a real server and device is capture_remote_test.cpp's.

#include "capture/capture_control.h"
#include "capture/port_session.h"
#include "capture/serial.h"
#include "serialport/serial_port.h"
#include "support/com_port_server.h"
#include "support/loopback_socket.h"
#include "support/pty_pair.h"

#include "capture_session_fixture.h"
#include "capture_test_util.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using test::bytesOf;
using test::ComPortResponder;
using test::Entry;
using test::eventually;
using test::kReceiveMs;
using test::LoopbackSocket;
using test::PtyPair;
using test::RecordingView;
using test::ScopedComMapping;
using test::ScriptedServer;

// What a COM-PORT server's script is told by the test.
struct Cue {
    std::atomic<bool> send{false}; // the port is open: send the data
    std::atomic<bool> done{false}; // stop answering
};

constexpr int kServeMs = 120000;

// Answers the client until cued, sends data, and goes on answering until done. (Data sent
// during the open would be purged by it.)
std::function<void(LoopbackSocket)> answerAndSend(std::string data, Cue &cue) {
    return [data, &cue](LoopbackSocket s) {
        ComPortResponder responder;
        responder.serve(
            s, [&] { return cue.send.load() || cue.done.load(); }, kServeMs);
        responder.sendData(s, bytesOf(data));
        responder.serve(
            s, [&] { return cue.done.load(); }, kServeMs);
    };
}

class CaptureOverOwnServer : public test::RunningCapture {
protected:
    PtyPair host; // behind COM2
    ScopedComMapping com2{2, host.devicePath()};
};

TEST_F(CaptureOverOwnServer, ALostServerIsALostPortAndOneBackOnItsPortIsReconnected) {
    Cue firstCue;
    auto first = std::make_unique<ScriptedServer>(answerAndSend("AB", firstCue));
    ASSERT_TRUE(first->ok());
    const int port = first->port();
    ScopedComMapping com1(1, first->name());
    const PortConfig cfg = test::config(PortSelection{0, 3, 0, 0, 0, 2});
    ASSERT_EQ(cfg.port.device, first->name());
    startCapture();
    view.show(session.OpenPorts(serial(), cfg));
    ASSERT_TRUE(serial().active()) << (view.errors.empty() ? "" : view.errors[0]);
    ASSERT_TRUE(serial().hasThru()) << (view.errors.empty() ? "" : view.errors[0]);
    const std::int32_t start = serial().log().length();
    firstCue.send = true;
    EXPECT_EQ(host.receive(2, kReceiveMs), bytesOf("AB"));

    firstCue.done = true;
    first.reset(); // the connection drops, and nothing serves the port for a while
    ASSERT_TRUE(eventually([&] { return serial().portLost(PortRole::Monitored); }));
    view.show(session.reportPortEvents(serial(), cfg));
    ASSERT_FALSE(view.notices.empty());
    EXPECT_NE(view.notices[0].find("connection lost"), std::string::npos) << view.notices[0];
    EXPECT_EQ(view.panels[0].rfind("Waiting for COM1", 0), 0u) << view.panels[0];
    // An attempt while nobody serves the port is refused, and the user learns why.
    ASSERT_TRUE(eventually([&] {
        view.show(session.reportPortEvents(serial(), cfg));
        return view.notices.size() >= 2;
    }));
    EXPECT_NE(view.notices[1].find("is not back yet ("), std::string::npos) << view.notices[1];

    Cue secondCue;
    const ScriptedServer second(answerAndSend("CD", secondCue), port);
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(eventually([&] { return !serial().portLost(PortRole::Monitored); }));
    view.show(session.reportPortEvents(serial(), cfg));
    EXPECT_NE(view.notices.back().find("is back"), std::string::npos) << view.notices.back();
    secondCue.send = true;
    EXPECT_EQ(host.receive(2, kReceiveMs), bytesOf("CD"));
    ASSERT_TRUE(eventually([&] { return serial().log().length() >= start + 2 * 4; }));
    view.show(session.ClosePorts(serial()));
    secondCue.done = true;

    LogView log = serial().view();
    const std::vector<Entry> expected{{LogIn, 'A'}, {LogIn, 'B'}, {LogIn, 'C'}, {LogIn, 'D'}};
    std::vector<Entry> got;
    for (std::int32_t i = start; i + 1 < log.length; i += 2) {
        got.push_back({log.data[i], log.data[i + 1]});
    }
    EXPECT_EQ(got, expected);
}

// What the user reads when a remote port cannot be opened: the message, then the port and why,
// in the words of the network rather than those of a device ("not found").
TEST(CaptureOverNetwork, OpenFailuresSayWhatTheNetworkSaid) {
    const std::string closedPort =
        "127.0.0.1:" + std::to_string(test::LoopbackListener::unusedPort());
    const struct {
        std::string device;
        std::string reason; // the second line starts with it
    } cases[] = {
        {"rfc2217://" + closedPort, "connection refused (nothing serves " + closedPort + ")"},
        {"tcp://" + closedPort, "connection refused (nothing serves " + closedPort + ")"},
        {"rfc2217://no-such-host.invalid:2217", "host not found ("},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        ScopedComMapping com3(3, c.device);
        RecordingView view;
        PortSession session(view);
        CaptureSlot slot;
        StartCapture(slot, {});
        const PortConfig cfg = test::config(PortSelection{2, 0, 0, 0, 0, 0});
        ASSERT_EQ(cfg.port.device, c.device);
        view.show(session.OpenPorts(*slot.SerialThread, cfg));
        EXPECT_FALSE(slot.SerialThread->active());
        ASSERT_EQ(view.errors.size(), 1u);
        const std::string expected = "Cannot open serial port COM3!\n" + c.device + ": " + c.reason;
        EXPECT_EQ(view.errors[0].substr(0, expected.size()), expected) << view.errors[0];
        view.show(StopCapture(slot, session, {}));
    }
}

} // namespace
} // namespace vexlor
