// A capture whose thru port is a virtual port: a pty pair stands for the device behind COM1, and
// the test plays the program under test on the path the session made for it.

#include "capture/capture_control.h"
#include "capture/port_session.h"
#include "capture/serial.h"
#include "support/program_under_test.h"
#include "support/pty_pair.h"
#include "support/session_test_files.h"

#include "capture_test_util.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <termios.h>
#include <thread>

namespace vexlor {
namespace {

using test::bytesOf;
using test::bytesTagged;
using test::Entry;
using test::eventually;
using test::kReceiveMs;
using test::ProgramUnderTest;
using test::PtyPair;
using test::RecordingView;
using test::ScopedComMapping;

int openDescriptors() {
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

class CaptureThroughVirtualPort : public ::testing::Test {
protected:
    PtyPair device; // behind COM1
    ScopedComMapping com1{1, device.devicePath()};
    test::TempFolder folder;
    std::string path = (folder.path() / "COM2").string();
    RecordingView view;
    PortSession session{view};
    CaptureSlot slot;
    PortConfig cfg = [this] {
        PortConfig c = test::config(PortSelection{0, 0, 0, 0, 0, 0});
        c.thru = {"COM2", "pty:" + path};
        return c;
    }();

    void SetUp() override {
        StartCapture(slot, {});
        view.show(session.OpenPorts(serial(), cfg));
        ASSERT_TRUE(serial().hasThru()) << (view.errors.empty() ? "" : view.errors[0]);
    }
    void TearDown() override { view.show(StopCapture(slot, session, {})); }
    TSerial &serial() { return *slot.SerialThread; }
};

TEST_F(CaptureThroughVirtualPort, TheDeviceFollowsTheProgramsLineBeforeItsBytes) {
    ProgramUnderTest program(path);
    ASSERT_TRUE(program.opened());
    ASSERT_TRUE(program.setLine(B57600, CSTOPB));
    ASSERT_TRUE(program.write("hello"));

    ASSERT_EQ(device.receive(5, kReceiveMs), bytesOf("hello"));
    // Already in force when the first byte written after the change arrived.
    termios line{};
    ASSERT_EQ(::tcgetattr(device.nearFd(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B57600));
    EXPECT_NE(line.c_cflag & CSTOPB, 0u);

    device.send("world");
    EXPECT_EQ(program.read(5), "world");

    ASSERT_TRUE(eventually([&] { return serial().portEventsWaiting(); }));
    view.show(session.reportPortEvents(serial(), cfg));
    ASSERT_EQ(view.notices.size(), 1u);
    EXPECT_EQ(view.notices[0], "COM1 (" + device.devicePath() + "): settings 57600 8N2");
    EXPECT_EQ(view.panels[0], "COM1:57600,8N2");

    ASSERT_TRUE(eventually([&] { return serial().log().length() >= 2 * 10; }));
    const std::vector<Entry> expected{{LogOut, 'h'}, {LogOut, 'e'}, {LogOut, 'l'}, {LogOut, 'l'},
                                      {LogOut, 'o'}, {LogIn, 'w'},  {LogIn, 'o'},  {LogIn, 'r'},
                                      {LogIn, 'l'},  {LogIn, 'd'}};
    EXPECT_EQ(test::entriesOf(serial()), expected);
}

// A program that turns on hardware flow control moves our RTS on the device: recorded as a line
// event of the monitored port, after those of the open.
TEST_F(CaptureThroughVirtualPort, OutputsTheProgramsFlowControlMovesAreLineEvents) {
    const auto kinds = [this] {
        const StampView stamps = serial().stamps();
        std::vector<LineEventKind> out;
        for (std::int32_t i = 0; i < stamps.lineEventCount(PortRole::Monitored); ++i) {
            out.push_back(stamps.lineEvent(PortRole::Monitored, i).kind);
        }
        return out;
    };
    ASSERT_EQ(kinds(), (std::vector<LineEventKind>{LineEventKind::DtrOff, LineEventKind::RtsOff}));
    ProgramUnderTest program(path);
    ASSERT_TRUE(program.opened());
    ASSERT_TRUE(program.setLine(B115200, CRTSCTS));
    ASSERT_TRUE(eventually([&] { return kinds().size() == 4; }));
    EXPECT_EQ(kinds(), (std::vector<LineEventKind>{LineEventKind::DtrOff, LineEventKind::RtsOff,
                                                   LineEventKind::DtrOff, LineEventKind::RtsOn}));
}

// Tools that open, configure and close a port again and again while the device talks: the
// capture goes on, nothing is lost on either side, no descriptor is left behind and the loop is
// idle once the traffic ends.
TEST_F(CaptureThroughVirtualPort, OpenCloseCyclesWhileTheDeviceStreams) {
    const std::vector<std::uint8_t> stream = test::sequence(40000, 3);
    const int descriptors = openDescriptors();
    std::atomic<bool> cyclesDone{false};
    std::thread talker([&] {
        // Paced only so that the stream spans the cycles.
        for (std::size_t at = 0; at < stream.size(); at += 100) {
            device.send(std::vector<std::uint8_t>(stream.begin() + static_cast<long>(at),
                                                  stream.begin() + static_cast<long>(at + 100)));
            if (!cyclesDone.load()) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
    });
    std::string received;
    std::string sent;
    for (int cycle = 0; cycle < 100; ++cycle) {
        ProgramUnderTest program(path);
        ASSERT_TRUE(program.opened()) << "cycle " << cycle;
        ASSERT_TRUE(program.setLine(cycle % 2 == 0 ? B115200 : B57600, 0));
        const std::string mark(1, static_cast<char>('a' + cycle % 26));
        ASSERT_TRUE(program.write(mark));
        sent += mark;
        received += program.readNow();
    }
    cyclesDone.store(true);
    talker.join();
    {
        ProgramUnderTest last(path);
        ASSERT_TRUE(last.opened());
        received += last.read(stream.size() - received.size());
    }
    EXPECT_EQ(received, std::string(stream.begin(), stream.end())) << "the program lost bytes";
    EXPECT_EQ(device.receive(sent.size(), kReceiveMs), bytesOf(sent));
    ASSERT_TRUE(eventually([&] {
        return bytesTagged(serial(), LogIn).size() == stream.size() &&
               bytesTagged(serial(), LogOut).size() == sent.size();
    }));
    EXPECT_EQ(bytesTagged(serial(), LogIn), stream);
    EXPECT_EQ(bytesTagged(serial(), LogOut), bytesOf(sent));
    EXPECT_EQ(serial().undeliveredBytes(PortRole::Thru), 0u);
    // At most as many as before: a descriptor of an earlier test's work may close meanwhile
    // (an abandoned reopen attempt ends on its own time, on a thread nobody waits for), so the
    // count may fall, but a cycle that left one behind makes it rise.
    EXPECT_LE(openDescriptors(), descriptors) << "descriptors left behind by the cycles";

    // Nobody has the port open now. An idle loop waits its quiet interval (420 ms) per pass; one
    // that spun on the master would make thousands of passes in this window, which is a
    // measurement, not a wait for a condition: a slow machine only makes fewer passes.
    const std::uint64_t passes = serial().passCount();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_LE(serial().passCount() - passes, static_cast<std::uint64_t>(elapsed.count() / 420 + 3));
}

TEST_F(CaptureThroughVirtualPort, TheLinkGoesWithTheSession) {
    std::error_code error;
    ASSERT_TRUE(std::filesystem::is_symlink(path, error));
    view.show(session.ClosePorts(serial()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path, error)));
}

} // namespace
} // namespace vexlor
