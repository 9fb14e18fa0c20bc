// The demo rig with its threads, over the pseudo-terminals it makes: opened here at the paths
// the rig's opener puts behind COM1 and COM2.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "demo/demo_frame.h"
#include "demo/demo_rig.h"

namespace vexlor::demo {
namespace {

constexpr int kGenerousMs = 10000;

// The device the rig's opener opens for a port name: the opener is asked with a fallback that
// records what it is handed instead of opening anything.
std::string openedFor(const DemoRig &rig, const std::string &name, const std::string &device) {
    std::string opened = "<not asked>";
    PortOpener recorder = [&opened](const PortRef &port) {
        opened = port.device;
        return OpenedPort{nullptr, {PortErrorKind::NotFound, ENOENT}};
    };
    rig.opener(recorder)(PortRef{name, device});
    return opened;
}

std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "<unset>";
}

// The program's end of a demo port, opened raw like a serial port.
class ProgramEnd {
public:
    explicit ProgramEnd(const std::string &path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            termios tio{};
            ::tcgetattr(fd_, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~ProgramEnd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ProgramEnd(const ProgramEnd &) = delete;
    ProgramEnd &operator=(const ProgramEnd &) = delete;

    bool ok() const { return fd_ >= 0; }
    void send(const std::string &text) {
        ASSERT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Reads until text appears in what arrived or the time is up; returns all that arrived.
    std::string readUntil(const std::string &text, int timeoutMs = kGenerousMs) {
        std::string seen;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (seen.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[512];
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0) {
                    seen.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        return seen;
    }

    // True when the far end has gone: a read ends at once with no data.
    bool hungUp() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, kGenerousMs) <= 0) {
            return false;
        }
        char buffer[512];
        ssize_t n = 0;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
        }
        return (p.revents & POLLHUP) != 0 || n == 0 || errno == EIO;
    }

private:
    int fd_;
};

TEST(DemoRig, ItsOpenerPutsItsDevicesBehindCom1AndCom2AndLeavesTheEnvironmentAlone) {
    ::setenv("VEXLOR_COM1", "/dev/earlier-device", 1);
    ::unsetenv("VEXLOR_COM2");
    {
        DemoRig rig;
        ASSERT_TRUE(rig.ok()) << rig.error();
        const std::string com1 = rig.devicePath(1);
        const std::string com2 = rig.devicePath(2);
        EXPECT_EQ(com1.rfind("/dev/", 0), 0U);
        EXPECT_NE(com1, com2);
        EXPECT_EQ(::access(com1.c_str(), R_OK | W_OK), 0);
        EXPECT_EQ(::access(com2.c_str(), R_OK | W_OK), 0);
        EXPECT_EQ(rig.devicePath(3), "");
        EXPECT_NE(rig.note().find("COM1"), std::string::npos);
        EXPECT_NE(rig.note().find("COM2"), std::string::npos);
        // The selectors' words for the two, which the note uses as well.
        EXPECT_EQ(rig.portRole(1), "simulated device");
        EXPECT_EQ(rig.portRole(2), "simulated host");
        EXPECT_EQ(rig.portRole(3), "");
        EXPECT_NE(rig.note().find("COM1 = " + rig.portRole(1)), std::string::npos);

        EXPECT_EQ(openedFor(rig, "COM1", "/dev/earlier-device"), com1);
        EXPECT_EQ(openedFor(rig, "COM2", ""), com2);
        EXPECT_EQ(openedFor(rig, "COM3", "/dev/other"), "/dev/other");
        EXPECT_EQ(env("VEXLOR_COM1"), "/dev/earlier-device");
        EXPECT_EQ(env("VEXLOR_COM2"), "<unset>");
    }
    ::unsetenv("VEXLOR_COM1");
}

TEST(DemoRig, DeviceBehindCom1SendsLinesAndFramesAndAnswersCommands) {
    DemoRig rig;
    ASSERT_TRUE(rig.ok()) << rig.error();
    ProgramEnd com1(rig.devicePath(1));
    ASSERT_TRUE(com1.ok());

    // Its own stream: a reading line and, somewhere, a frame header.
    const std::string stream = com1.readUntil("\r\n");
    EXPECT_NE(stream.find("\r\n"), std::string::npos) << "no line from the device";
    const std::string more = com1.readUntil("\xAA\x55");
    EXPECT_NE((stream + more).find("\xAA\x55"), std::string::npos) << "no frame from the device";

    com1.send("PING\r\n");
    EXPECT_NE(com1.readUntil("PONG\r\n").find("PONG\r\n"), std::string::npos);
    com1.send("ID?\r\n");
    EXPECT_NE(com1.readUntil("VXDEMO-1").find("VXDEMO-1"), std::string::npos);
}

TEST(DemoRig, HostBehindCom2SendsRequests) {
    DemoRig rig;
    ASSERT_TRUE(rig.ok()) << rig.error();
    ProgramEnd com2(rig.devicePath(2));
    ASSERT_TRUE(com2.ok());
    // Every request is a text command ending in CR LF or a poll frame.
    std::string seen = com2.readUntil("\r\n");
    seen += com2.readUntil("\xAA\x55");
    EXPECT_NE(seen.find("\r\n"), std::string::npos);
    EXPECT_NE(seen.find("\xAA\x55"), std::string::npos);
}

TEST(DemoRig, EndsItsThreadsAndReleasesItsTerminalsWhileThePortsAreStillOpen) {
    for (int round = 0; round < 4; ++round) {
        auto rig = std::make_unique<DemoRig>();
        ASSERT_TRUE(rig->ok()) << rig->error();
        ProgramEnd com1(rig->devicePath(1));
        ASSERT_TRUE(com1.ok());
        if (round % 2 == 0) {
            com1.readUntil("\n", 300); // stop mid-stream or before the first emission
        }
        rig.reset();
        // The device's end is gone: the port reports a hang-up instead of waiting for data.
        EXPECT_TRUE(com1.hungUp());
    }
}

} // namespace
} // namespace vexlor::demo
