// The capture engine with a port on another machine: COM1 is an rfc2217:// port served by a real
// ser2net on 127.0.0.1 (a pseudo-terminal of ours as its device), opened through the session as
// the window and the command line open it; COM2 is a local pseudo-terminal as the thru port.

#include "capture/capture_control.h"
#include "capture/port_session.h"
#include "capture/serial.h"
#include "serialport/serial_port.h"
#include "support/pty_pair.h"
#include "support/ser2net_server.h"

#include "capture_session_fixture.h"
#include "capture_test_util.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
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

class CaptureOverSer2net : public test::RunningCapture {
protected:
    PtyPair device; // behind the server
    PtyPair host;   // behind COM2
    std::unique_ptr<test::Ser2netServer> server;
    std::unique_ptr<ScopedComMapping> com1;
    ScopedComMapping com2{2, host.devicePath()};
    PortConfig cfg;

    void SetUp() override {
        // Other programs that honour the lock (this monitor in other tests, retrying a path
        // whose pseudo-terminal number has since been given to ours) keep off the device;
        // the server does not take the lock and opens it all the same.
        ASSERT_EQ(::flock(device.nearFd(), LOCK_EX | LOCK_NB), 0);
        server = std::make_unique<test::Ser2netServer>(device.devicePath(), true);
        if (!server->ok()) {
            GTEST_SKIP() << "ser2net could not be started: " << server->problem();
        }
        com1 = std::make_unique<ScopedComMapping>(1, server->name());
        // 19200 baud, where the server's own configuration says 9600: what the device runs at
        // shows who set it last. Taken once COM1 names the server, and checked, so that COM1
        // can never be anything else.
        cfg = test::config(PortSelection{0, 3, 0, 0, 0, 2});
        ASSERT_EQ(cfg.port.device, server->name());
        ASSERT_EQ(cfg.thru.device, host.devicePath());
        startCapture();
    }

    speed_t deviceSpeed() {
        termios tio{};
        ::tcgetattr(device.nearFd(), &tio);
        return cfgetospeed(&tio);
    }
};

TEST_F(CaptureOverSer2net, StoppedServerIsALostPortAndTheRestartedOneIsReconnectedIntoTheSameLog) {
    view.show(session.OpenPorts(serial(), cfg));
    ASSERT_TRUE(serial().active()) << (view.errors.empty() ? "" : view.errors[0]);
    ASSERT_TRUE(serial().hasThru()) << (view.errors.empty() ? "" : view.errors[0]);
    EXPECT_EQ(deviceSpeed(), B19200);
    const std::int32_t start = serial().log().length();

    device.send("AB");
    ASSERT_EQ(host.receive(2, kReceiveMs), bytesOf("AB"));

    server->stop(); // the connection drops
    ASSERT_TRUE(eventually([&] { return serial().portLost(PortRole::Monitored); }));
    view.show(session.reportPortEvents(serial(), cfg));
    // The loss, and on a slow machine perhaps already why the first attempt failed.
    ASSERT_FALSE(view.notices.empty());
    EXPECT_NE(view.notices[0].find("disconnected"), std::string::npos) << view.notices[0];
    // A remote port loses its connection; the device behind the server may well be there.
    EXPECT_NE(view.notices[0].find("connection lost"), std::string::npos) << view.notices[0];
    EXPECT_EQ(view.notices[0].find("device gone"), std::string::npos) << view.notices[0];
    EXPECT_EQ(view.panels[0].rfind("Waiting for COM1", 0), 0u) << view.panels[0];

    // While the server is away the loop does not spin: attempts to connect again are paced
    // (about twice a second), where a spinning loop makes hundreds of passes.
    const auto passes0 = serial().passCount();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the window the rate is taken over
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(static_cast<double>(serial().passCount() - passes0) / seconds, 20.0);

    // The restarted server opens the device at its own 9600 baud; the reopen sets the session's.
    ASSERT_TRUE(server->start()) << server->problem();
    ASSERT_TRUE(eventually([&] { return !serial().portLost(PortRole::Monitored); }));
    view.show(session.reportPortEvents(serial(), cfg));
    // Why the attempts failed while the server was away (it refused them), then the return.
    ASSERT_GE(view.notices.size(), 3u);
    EXPECT_NE(view.notices[1].find("is not back yet ("), std::string::npos) << view.notices[1];
    EXPECT_NE(view.notices.back().find("is back"), std::string::npos) << view.notices.back();
    EXPECT_EQ(deviceSpeed(), B19200);

    device.send("CD");
    EXPECT_EQ(host.receive(2, kReceiveMs), bytesOf("CD"));
    host.send("ef");
    EXPECT_EQ(device.receive(2, kReceiveMs), bytesOf("ef"));
    ASSERT_TRUE(eventually([&] { return serial().log().length() >= start + 2 * 6; }));
    view.show(session.ClosePorts(serial()));

    LogView log = serial().view();
    const std::vector<Entry> expected{{LogIn, 'A'}, {LogIn, 'B'},  {LogIn, 'C'},
                                      {LogIn, 'D'}, {LogOut, 'e'}, {LogOut, 'f'}};
    std::vector<Entry> got;
    for (std::int32_t i = start; i + 1 < log.length; i += 2) {
        got.push_back({log.data[i], log.data[i + 1]});
    }
    EXPECT_EQ(got, expected);
}

} // namespace
} // namespace vexlor
