// The capture loop while a lost remote port is being reconnected to a host that does not answer:
// a server that accepts the connection but never negotiates, and an address whose connects are
// never answered (a listening socket nobody accepts from, its queue full, so the kernel drops
// further handshakes). Each attempt then lasts until the open's time-out; the other port must go
// on moving bytes meanwhile and a close must not wait for the attempt. Measured by the loop's own
// counters: passes made within one attempt, not times.

#include "capture/serial.h"
#include "serialport/serial_port.h"
#include "support/pty_pair.h"

#include "capture_test_util.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexlor {
namespace {

using test::eventually;
using test::PtyPair;

constexpr int kReceiveMs = 20000;

// A listening socket on 127.0.0.1 with the given queue length; nothing accepts from it unless
// the test does.
class Listener {
public:
    explicit Listener(int backlog) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(fd_, backlog) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1: " << std::strerror(errno);
            return;
        }
        port_ = ntohs(a.sin_port);
    }
    ~Listener() {
        for (const int fd : fillers_) {
            ::close(fd);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // The next connection, accepted (-1 when none came within a generous limit).
    int accept() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, kReceiveMs) != 1) {
            return -1;
        }
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

    // Fills the accept queue with connections nobody takes: from then on the kernel drops the
    // handshakes of new ones, as a host that drops packets would. True once a filler is
    // connected (the queue's one place taken) and another waits in vain.
    bool fillQueue() {
        for (int i = 0; i < 2; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<std::uint16_t>(port_));
            if (fd < 0) {
                return false;
            }
            fillers_.push_back(fd);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 &&
                errno != EINPROGRESS) {
                return false;
            }
            if (i == 0) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, kReceiveMs) != 1) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

PortReopener reopenerOf(const std::string &device) {
    return [device] { return openSerialPort(device); };
}

std::unique_ptr<SerialPort> openOrFail(const std::string &device) {
    OpenedPort opened = openSerialPort(device);
    EXPECT_NE(opened.port, nullptr)
        << device << ": " << opened.error.code << " " << opened.error.detail;
    return std::move(opened.port);
}

// Lets a reopener run only when the test says: an attempt that lasts as long as the test wants.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;
    bool left = false;

    void release() {
        const std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool hasLeft() {
        const std::lock_guard lock(mutex);
        return left;
    }
};

PortReopener gatedReopener(const std::shared_ptr<Gate> &gate) {
    return [gate]() -> OpenedPort {
        std::unique_lock lock(gate->mutex);
        gate->entered = true;
        gate->changed.wait(lock, [&] { return gate->open; });
        gate->left = true;
        return {nullptr, {PortErrorKind::DeviceGone, ENODEV}};
    };
}

// A session whose remote port (role) was connected to a test server, then lost; the other port
// is a local pseudo-terminal. Its reopener goes where the case says.
struct LostRemoteRig {
    LostRemoteRig(PortRole lostRole, PortReopener reopener)
        : role(lostRole) {
        std::unique_ptr<SerialPort> remote = openOrFail("tcp://" + server.address());
        std::unique_ptr<SerialPort> local = openOrFail(pty.devicePath());
        connection = server.accept();
        EXPECT_GE(connection, 0);
        if (role == PortRole::Monitored) {
            serial.attachPorts(std::move(remote), std::move(local), std::move(reopener), {});
        } else {
            serial.attachPorts(std::move(local), std::move(remote), {}, std::move(reopener));
        }
    }
    ~LostRemoteRig() {
        if (connection >= 0) {
            ::close(connection);
        }
    }

    // A byte from the local pseudo-terminal reaches the server: the remote port is in use.
    bool reachesServer() {
        pty.send("a");
        pollfd p{connection, POLLIN, 0};
        char got = 0;
        return ::poll(&p, 1, kReceiveMs) == 1 && ::read(connection, &got, 1) == 1 && got == 'a';
    }

    // The server goes away: the remote port is lost, and the loop starts reconnecting.
    void dropConnection() {
        ::close(connection);
        connection = -1;
    }

    // Bytes through the local port both ways, as far as a lost remote port lets them go: with the
    // monitored port lost, what the host sends is drained (and counted as undelivered); with the
    // thru port lost, the device's bytes are logged and a send reaches the device. True when all
    // arrived within generous limits.
    bool exchange(char tag) {
        if (role == PortRole::Monitored) {
            const std::uint64_t before = serial.undeliveredBytes(PortRole::Monitored);
            pty.send(std::string(1, tag));
            return eventually(
                [&] { return serial.undeliveredBytes(PortRole::Monitored) > before; });
        }
        const std::int32_t before = serial.log().length();
        pty.send(std::string(1, tag));
        if (!eventually([&] { return serial.log().length() >= before + 2; })) {
            return false;
        }
        const auto in = serial.view();
        if (in.data[before] != LogIn || in.data[before + 1] != static_cast<std::uint8_t>(tag)) {
            return false;
        }
        const std::uint8_t sent = static_cast<std::uint8_t>(tag + 1);
        if (!eventually([&] { return serial.sendQueueFree(); }) ||
            serial.postSend(std::span(&sent, 1)) != 1) {
            return false;
        }
        // Done once the send is logged too, so that the next exchange finds the log at rest.
        return pty.receive(1, kReceiveMs) == std::vector<std::uint8_t>{sent} &&
               eventually([&] { return serial.log().length() >= before + 4; });
    }

    PortRole role;
    Listener server{4};
    PtyPair pty;
    int connection = -1;
    TSerial serial;
};

TEST(UnansweredReopen, OtherPortKeepsMovingBytesWhileAnAttemptWaitsForItsTimeOut) {
    Listener silent(128); // connections complete in the kernel; nobody ever reads or answers
    Listener blackhole(0);
    ASSERT_TRUE(blackhole.fillQueue());
    const struct {
        const char *what;
        std::string device;
    } stalls[] = {
        {"server that never negotiates", "rfc2217://" + silent.address()},
        {"dropped handshakes, rfc2217://", "rfc2217://" + blackhole.address()},
        {"dropped handshakes, tcp://", "tcp://" + blackhole.address()},
    };
    for (const auto &stall : stalls) {
        for (const PortRole role : {PortRole::Monitored, PortRole::Thru}) {
            SCOPED_TRACE(std::string(stall.what) +
                         (role == PortRole::Monitored ? ", monitored port" : ", thru port"));
            LostRemoteRig rig(role, reopenerOf(stall.device));
            ASSERT_TRUE(rig.reachesServer());
            rig.dropConnection();
            ASSERT_TRUE(eventually([&] { return rig.serial.portLost(role); }));

            // Within a single attempt (the same count of attempts, still under way before and
            // after) the loop keeps making passes and moves bytes. A loop that waited for the
            // attempt would make none until the open gave up.
            int round = 0;
            bool passesWithinOneAttempt = false;
            ASSERT_TRUE(eventually(
                [&] {
                    if (!rig.serial.reopening(role)) {
                        return false;
                    }
                    const std::uint64_t attempts = rig.serial.reopenAttempts();
                    const std::uint64_t passes = rig.serial.passCount();
                    for (int i = 0; i < 3; ++i) {
                        if (!rig.exchange(static_cast<char>('b' + (round++ % 12) * 2))) {
                            ADD_FAILURE() << "bytes did not get through while reconnecting";
                            return true;
                        }
                    }
                    passesWithinOneAttempt = rig.serial.reopening(role) &&
                                             rig.serial.reopenAttempts() == attempts &&
                                             rig.serial.passCount() >= passes + 3;
                    return passesWithinOneAttempt;
                },
                60000));
            EXPECT_TRUE(passesWithinOneAttempt);
            EXPECT_TRUE(rig.serial.portLost(role)); // nothing answered, so nothing came back

            // Closed in the middle of an attempt: the detach does not wait for it.
            ASSERT_TRUE(eventually([&] { return rig.serial.reopening(role); }));
            const TSerial::Ports ports = rig.serial.detachPorts();
            EXPECT_FALSE(rig.serial.active());
            EXPECT_FALSE(rig.serial.reopening(role));
        }
    }
}

// A close, and the end of the capture, while an attempt is still running return without it: the
// attempt (held here until the test lets it go) ends later on its own.
TEST(UnansweredReopen, CloseAndStopDuringAnAttemptReturnWithoutWaitingForIt) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "capture destroyed" : "ports detached, capture stopped");
        auto gate = std::make_shared<Gate>();
        auto rig = std::make_unique<LostRemoteRig>(PortRole::Thru, gatedReopener(gate));
        ASSERT_TRUE(rig->reachesServer());
        rig->dropConnection();
        ASSERT_TRUE(eventually([&] { return rig->serial.reopening(PortRole::Thru); }));
        ASSERT_TRUE(eventually([&] {
            const std::lock_guard lock(gate->mutex);
            return gate->entered;
        }));

        auto closing = std::async(std::launch::async, [&] {
            if (destroy) {
                rig.reset();
            } else {
                rig->serial.detachPorts();
                rig->serial.stop();
            }
        });
        // A generous limit; the attempt itself would never end before the gate opens.
        const bool returned =
            closing.wait_for(std::chrono::milliseconds(kReceiveMs)) == std::future_status::ready;
        gate->release();
        closing.wait();
        EXPECT_TRUE(returned) << "the close waited for the reopen attempt";
        // The abandoned attempt still runs to its end, with the capture gone or closed.
        EXPECT_TRUE(eventually([&] { return gate->hasLeft(); }));
    }
}

} // namespace
} // namespace vexlor
