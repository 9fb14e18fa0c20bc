// The capture engine when a port goes away and comes back: pseudo-terminal pairs behind symbolic
// links stand in for COM1 and COM2, and a pty's far end closed is an adapter pulled out. POSIX
// only: under Wine the COM ports are fixed to the session's pty pairs for the whole run, and the
// session holds both ends of each open, so no port can be made to vanish or come back.

#include "capture/capture_control.h"
#include "capture/port_session.h"
#include "capture/send_handoff.h"
#include "capture/serial.h"
#include "support/pty_pair.h"

#include "capture_test_util.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace vexlor {
namespace {

using test::eventually;
using test::PtyPair;
using test::RecordingView;
using test::ScopedComMapping;

constexpr int kReceiveMs = 20000;

std::vector<std::uint8_t> sequenceOf(const std::string &text) {
    return {text.begin(), text.end()};
}

using Entry = std::pair<std::uint8_t, std::uint8_t>; // tag, byte

// An adapter pulled out and plugged back in: the far end of a pty closed (the program's end hangs
// up), then a new pty behind the same symlink path, as udev would make it.
class PortLossOverPtys : public ::testing::Test {
protected:
    std::filesystem::path dir = makeDir();
    std::string deviceLink = (dir / "device").string();
    std::string hostLink = (dir / "host").string();
    std::unique_ptr<PtyPair> device = plugIn(deviceLink);
    std::unique_ptr<PtyPair> host = plugIn(hostLink);
    ScopedComMapping com1{1, deviceLink};
    ScopedComMapping com2{2, hostLink};
    RecordingView view;
    PortSession session{view};
    CaptureSlot slot;
    PortConfig cfg = test::config(PortSelection{0, 0, 0, 0, 0, 2});

    static std::filesystem::path makeDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vexlor-loss-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp";
        }
        return pattern;
    }
    // A new pty at link (replacing what the link pointed at in one step).
    static std::unique_ptr<PtyPair> plugIn(const std::string &link) {
        auto pair = std::make_unique<PtyPair>();
        const std::string next = link + ".new";
        std::filesystem::remove(next);
        std::filesystem::create_symlink(pair->devicePath(), next);
        std::filesystem::rename(next, link);
        pair->closeNearEnd();
        return pair;
    }
    std::unique_ptr<PtyPair> &far(PortRole role) {
        return role == PortRole::Monitored ? device : host;
    }

    void SetUp() override { StartCapture(slot, {}); }
    void TearDown() override {
        StopCapture(slot, session, {}, [] {});
        std::filesystem::remove_all(dir);
    }
    TSerial &serial() { return *slot.SerialThread; }
};

TEST_F(PortLossOverPtys, EitherPortUnpluggedIsReportedThenReopenedIntoTheSameLog) {
    for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
        SCOPED_TRACE(role == PortRole::Monitored ? "monitored port" : "thru port");
        view = RecordingView{};
        session.OpenPorts(serial(), cfg);
        ASSERT_TRUE(serial().hasThru()) << (view.errors.empty() ? "" : view.errors[0]);
        const std::int32_t start = serial().log().length();

        device->send("AB");
        ASSERT_EQ(host->receive(2, kReceiveMs), sequenceOf("AB"));

        far(role).reset(); // pulled out
        ASSERT_TRUE(eventually([&] { return serial().portLost(role); }));
        session.reportPortEvents(serial(), cfg);
        ASSERT_EQ(view.notices.size(), 1u);
        EXPECT_NE(view.notices[0].find("disconnected"), std::string::npos) << view.notices[0];
        const int panel = role == PortRole::Monitored ? 0 : 1;
        EXPECT_EQ(view.panels[panel].rfind("Waiting for COM" + std::to_string(panel + 1), 0), 0u)
            << view.panels[panel];

        // While lost the loop does not spin: it wakes no more often than for an idle open port
        // (about twice a second to retry the open), where a spinning loop makes hundreds.
        const auto passes0 = serial().passCount();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1)); // the window the rate is taken over
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(static_cast<double>(serial().passCount() - passes0) / seconds, 20.0);

        if (role == PortRole::Monitored) {
            // What the host sends now goes nowhere: not logged as sent, counted; sends refused.
            host->send("xy");
            ASSERT_TRUE(eventually([&] { return serial().undeliveredBytes(role) >= 2; }));
            SendCancel cancel;
            EXPECT_EQ(handOffBytes(
                          serial(), {1, 2}, [] {}, cancel),
                      0u);
        } else {
            // The device is still captured; what it says cannot reach the host and is counted.
            device->send("zz");
            ASSERT_TRUE(eventually([&] { return serial().undeliveredBytes(role) >= 2; }));
        }

        far(role) = plugIn(role == PortRole::Monitored ? deviceLink : hostLink);
        ASSERT_TRUE(eventually([&] { return !serial().portLost(role); }));
        session.reportPortEvents(serial(), cfg);
        ASSERT_EQ(view.notices.size(), 2u);
        EXPECT_NE(view.notices[1].find("back"), std::string::npos) << view.notices[1];

        device->send("CD");
        EXPECT_EQ(host->receive(2, kReceiveMs), sequenceOf("CD"));
        host->send("ef");
        EXPECT_EQ(device->receive(2, kReceiveMs), sequenceOf("ef"));
        ASSERT_TRUE(eventually([&] { return serial().log().length() >= start + 2 * 6; }));
        session.ClosePorts(serial());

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
    }
}

} // namespace
} // namespace vexlor
