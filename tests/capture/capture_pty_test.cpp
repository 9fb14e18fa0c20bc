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
#include <filesystem>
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

std::vector<std::uint8_t> sequenceOf(const std::string &text) {
    return {text.begin(), text.end()};
}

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

TEST_F(CaptureOverPtys, TwoBurstsAnIntervalApartAreStampedAtLeastThatFarApart) {
    session.OpenPorts(serial(), test::config(PortSelection{}));
    ASSERT_TRUE(serial().active());
    constexpr auto kInterval = std::chrono::milliseconds(300);

    device.send("ABCD");
    ASSERT_TRUE(eventually([&] { return serial().log().length() == 8; }));
    // The sender's pause: the first burst is in the log, so its time lies before this point and
    // the second burst's after it.
    std::this_thread::sleep_for(kInterval);
    device.send("EF");
    ASSERT_TRUE(eventually([&] { return serial().log().length() == 12; }));
    session.ClosePorts(serial());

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
    PortError error;
    std::unique_ptr<SerialPort> port = openSerialPort(device.devicePath(), error);
    std::unique_ptr<SerialPort> thru = openSerialPort(host.devicePath(), error);
    ASSERT_TRUE(port && thru) << error.describe();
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
    ASSERT_TRUE(eventually([&] { return bytesTagged(capture, LogIn) == sequenceOf("M"); }));
    const auto sent = sequence(kSendQueueSize, 5);
    ASSERT_EQ(capture.postSend(sent), sent.size());

    device.send("abc");
    host.send("xyz");
    EXPECT_EQ(host.receive(4, kReceiveMs), sequenceOf("Mabc"));
    EXPECT_FALSE(capture.sendQueueFree()); // still held off, yet the device's bytes came through
    ASSERT_TRUE(eventually([&] { return bytesTagged(capture, LogOut) == sequenceOf("xyz"); }));
    EXPECT_EQ(bytesTagged(capture, LogIn), sequenceOf("Mabc"));

    // Released: the send goes out whole, before or after what the host sent (whichever the
    // loop took first), never mixed with it.
    device.send(std::vector<std::uint8_t>{kXon});
    auto sendFirst = sent;
    sendFirst.insert(sendFirst.end(), {'x', 'y', 'z'});
    auto hostFirst = sequenceOf("xyz");
    hostFirst.insert(hostFirst.end(), sent.begin(), sent.end());
    const auto arrived = device.receive(sendFirst.size(), kReceiveMs);
    EXPECT_TRUE(arrived == sendFirst || arrived == hostFirst);
    ASSERT_TRUE(eventually([&] { return capture.sendQueueFree(); }));
    auto logged = sequenceOf("xyz");
    logged.insert(logged.end(), sent.begin(), sent.end());
    EXPECT_EQ(bytesTagged(capture, LogOut), logged);
    capture.stop({});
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

// A pseudo-terminal named by its own number does not come back: the next terminal opened on the
// machine (a new login's, another program's) gets that number, and must be left alone.
TEST_F(CaptureOverPtys, APseudoTerminalNamedByItsNumberIsNotReopenedWhenItsFarEndCloses) {
    auto pair = std::make_unique<PtyPair>();
    const std::string path = pair->devicePath();
    ScopedComMapping com3{3, path};
    pair->closeNearEnd();
    const PortConfig cfg = test::config(PortSelection{2, 0, 0, 0, 0, 0});
    session.OpenPorts(serial(), cfg);
    ASSERT_TRUE(serial().active()) << (view.errors.empty() ? "" : view.errors[0]);

    pair.reset();
    ASSERT_TRUE(eventually([&] { return serial().portLost(PortRole::Monitored); }));
    session.reportPortEvents(serial(), cfg);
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
    // The adapter pulled out: its link goes (as udev removes it) and the pty hangs up. The link
    // goes first: pty numbers are reused at once by any program on the machine, and a link left
    // to a dead number would hand the loop somebody else's terminal.
    static void pullOut(std::unique_ptr<PtyPair> &pair, const std::string &link) {
        std::filesystem::remove(link);
        pair.reset();
    }
    std::string linkOf(PortRole role) const {
        return role == PortRole::Monitored ? deviceLink : hostLink;
    }

    void SetUp() override { StartCapture(slot, {}); }
    void TearDown() override {
        StopCapture(slot, session, {}, [] {});
        std::filesystem::remove_all(dir);
    }
    TSerial &serial() { return *slot.SerialThread; }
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
        session.OpenPorts(serial(), cfg);
        ASSERT_TRUE(serial().hasThru()) << (view.errors.empty() ? "" : view.errors[0]);
        const std::int32_t start = serial().log().length();

        device->send("AB");
        ASSERT_EQ(host->receive(2, kReceiveMs), sequenceOf("AB"));

        // Pulled out: the device node goes, and with it the link to it, as udev removes it. A
        // link left pointing at the dead /dev/pts/N would let the reopener find whatever pty
        // another process gets under that number next.
        const auto pulledAt = std::chrono::system_clock::now();
        pullOut(far(role), linkOf(role));
        ASSERT_TRUE(eventually([&] { return serial().portLost(role); }));
        const std::vector<PortStateEvent> lost = session.reportPortEvents(serial(), cfg);
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost[0].kind, PortStateEvent::Lost);
        EXPECT_EQ(lost[0].role, role);
        // The loop's own time of the loss: the hang-up wakes its wait at once, so it does not
        // take a quiet interval (420 ms) or a retry to notice.
        EXPECT_LT(lost[0].when - pulledAt, std::chrono::milliseconds(500));
        ASSERT_EQ(view.notices.size(), 1u);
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
        const std::vector<PortStateEvent> back = session.reportPortEvents(serial(), cfg);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].kind, PortStateEvent::Reconnected);
        // Back, and what went nowhere meanwhile is told with its count.
        ASSERT_EQ(view.notices.size(), 3u);
        EXPECT_NE(view.notices[1].find("back"), std::string::npos) << view.notices[1];
        EXPECT_EQ(view.notices[2].rfind("2 bytes meant for COM" + std::to_string(panel + 1), 0), 0u)
            << view.notices[2];
        EXPECT_EQ(view.panels[panel].rfind("COM" + std::to_string(panel + 1) + ":", 0), 0u)
            << view.panels[panel];

        device->send("CD");
        EXPECT_EQ(host->receive(2, kReceiveMs), sequenceOf("CD"));
        host->send("ef");
        EXPECT_EQ(device->receive(2, kReceiveMs), sequenceOf("ef"));
        ASSERT_TRUE(eventually([&] { return serial().log().length() >= start + 2 * 6; }));
        session.ClosePorts(serial());
        EXPECT_EQ(view.notices.size(), 3u) << "nothing more went undelivered";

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

TEST_F(PortLossOverPtys, WithReconnectingOffALostPortStaysLostUntilTheSessionIsActivatedAgain) {
    serial().setReconnect(false);
    session.OpenPorts(serial(), cfg);
    ASSERT_TRUE(serial().hasThru()) << (view.errors.empty() ? "" : view.errors[0]);

    pullOut(device, deviceLink);
    ASSERT_TRUE(eventually([&] { return serial().portLost(PortRole::Monitored); }));
    session.reportPortEvents(serial(), cfg);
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
    EXPECT_TRUE(session.reportPortEvents(serial(), cfg).empty());
    EXPECT_EQ(view.panels[0], "Disconnected");

    // Deactivate and activate: the device at the path is used again.
    session.ClosePorts(serial());
    session.OpenPorts(serial(), cfg);
    ASSERT_TRUE(serial().active());
    EXPECT_FALSE(serial().portLost(PortRole::Monitored));
    device->send("ok");
    EXPECT_EQ(host->receive(2, kReceiveMs), sequenceOf("ok"));
}

// A host that stops reading for longer than the write time-outs while the device keeps sending:
// the kernel's buffers fill, the rest waits in the forwarding buffer, and once the host reads
// again everything arrives, in order, with nothing dropped.
TEST_F(PortLossOverPtys, AHeldOffHostGetsEverythingInOrderOnceItReadsAgain) {
    session.OpenPorts(serial(), cfg);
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
    session.reportPortEvents(serial(), cfg);
    session.ClosePorts(serial());
    EXPECT_TRUE(view.notices.empty()) << view.notices.front();
}

} // namespace
} // namespace vexlor
