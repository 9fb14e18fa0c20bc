// Remote ports over TCP. The hostile cases run against a scripted server of our own on
// 127.0.0.1; the real behaviour (bytes, settings arriving at the device, a server going away)
// against ser2net with one of our pseudo-terminals as its device.

#include "serialport/port_waiter.h"
#include "serialport/tcp_serial_port.h"
#include "serialport/telnet_codec.h"

#include "serialport/serial_test_util.h"
#include "support/pty_pair.h"
#include "support/ser2net_server.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace telnet;

constexpr int kGenerousMs = 10000;
// Reads wait for their count, or 10 s.
constexpr Timeouts kPatient{0, 0, kGenerousMs, 0, kGenerousMs};

TEST(RemotePortNames, WellFormedNamesAndTheRest) {
    const struct {
        const char *text;
        bool remote;
        bool valid;
        bool telnet;
        const char *host;
        const char *port;
    } cases[] = {
        {"rfc2217://lab-pi.local:2000", true, true, true, "lab-pi.local", "2000"},
        {"RFC2217://10.0.0.7:4001", true, true, true, "10.0.0.7", "4001"},
        {"tcp://127.0.0.1:7", true, true, false, "127.0.0.1", "7"},
        {"tcp://[::1]:2000", true, true, false, "::1", "2000"},
        {"tcp://host:02000", true, true, false, "host", "2000"},
        {"tcp://::1:2000", true, false, false, "", ""},
        {"rfc2217://host", true, false, true, "", ""},
        {"rfc2217://:2000", true, false, true, "", ""},
        {"rfc2217://host:0", true, false, true, "", ""},
        {"rfc2217://host:65536", true, false, true, "", ""},
        {"rfc2217://host:20x0", true, false, true, "", ""},
        {"rfc2217://host:2000/path", true, false, true, "", ""},
        {"rfc2217://user@host:2000", true, false, true, "", ""},
        {"rfc2217://ho st:2000", true, false, true, "", ""},
        {"/dev/ttyUSB0", false, false, false, "", ""},
        {"telnet://host:23", false, false, false, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isRemotePortName(c.text), c.remote);
        const auto name = parseRemotePortName(c.text);
        ASSERT_EQ(name.has_value(), c.valid);
        if (name) {
            EXPECT_EQ(name->telnet, c.telnet);
            EXPECT_EQ(name->host, c.host);
            EXPECT_EQ(name->port, c.port);
        }
        EXPECT_EQ(remotePortNote(c.text).empty(), !c.valid);
    }
    EXPECT_NE(remotePortNote("tcp://h:1").find("not sent"), std::string::npos);
}

bool sendAll(int fd, const Bytes &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t r = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    return true;
}

// Waits up to timeoutMs for bytes from the client; empty when it closed or nothing came.
Bytes receiveSome(int fd, int timeoutMs = kGenerousMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
        return {};
    }
    Bytes b(4096);
    const ssize_t r = ::recv(fd, b.data(), b.size(), 0);
    b.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return b;
}

// A server of our own for one connection: runs script on the accepted socket in a thread.
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<void(int)> script) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(listen_, 1) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
            return;
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            connection_.store(fd);
            script(fd);
            ::shutdown(fd, SHUT_RDWR);
        });
    }

    ~ScriptedServer() {
        ::shutdown(listen_, SHUT_RDWR); // ends an accept that nobody answered
        if (const int fd = connection_.load(); fd >= 0) {
            ::shutdown(fd, SHUT_RDWR); // ends a script still talking
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        if (const int fd = connection_.load(); fd >= 0) {
            ::close(fd);
        }
        ::close(listen_);
    }

    std::string name(bool telnet = true) const {
        return std::string(telnet ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port_);
    }

private:
    int listen_ = -1;
    int port_ = 0;
    std::atomic<int> connection_{-1};
    std::thread thread_;
};

// Enough of a COM-PORT server to get a client through its open: agrees to the option and
// answers every command with its value (a query with the value in force). adjust may change a
// setting's answer.
class ComPortResponder {
public:
    std::function<std::uint32_t(std::uint8_t command, std::uint32_t value)> adjust;
    int answered = 0;
    // The masks the client asked for (-1: none).
    std::atomic<int> modemMask{-1};
    std::atomic<int> lineMask{-1};
    std::atomic<int> setControls{0};     // SET-CONTROL commands that set something
    std::vector<std::uint32_t> controls; // their values; read once the server has ended

    // Serves until done() after a round, the client closes, or the time is up.
    void serve(int fd, const std::function<bool()> &done) {
        codec_.setSubnegotiationHandler([this](std::uint8_t option, const std::uint8_t *p,
                                               std::size_t size) { answer(option, p, size); });
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
        while (!done() && std::chrono::steady_clock::now() < until) {
            const Bytes in = receiveSome(fd, 50);
            Bytes data;
            codec_.decode(in.data(), in.size(), data, std::chrono::steady_clock::now());
            if (!sendAll(fd, codec_.outgoing())) {
                return;
            }
            codec_.outgoing().clear();
        }
    }

private:
    void answer(std::uint8_t option, const std::uint8_t *p, std::size_t size) {
        if (option != kOptionComPort || size < 2) {
            return;
        }
        const std::uint8_t command = p[0];
        std::uint32_t value = 0;
        for (std::size_t i = 1; i < size; ++i) {
            value = (value << 8) | p[i];
        }
        std::uint32_t answer = 0;
        if (command == 10) {
            lineMask = static_cast<int>(value);
        } else if (command == 11) {
            modemMask = static_cast<int>(value);
        }
        if (command == 5) { // SET-CONTROL: 0 flow, 4 break, 7 DTR and 10 RTS ask; the rest set
            std::uint32_t &line = value <= 3   ? flow_
                                  : value <= 6 ? break_
                                  : value <= 9 ? dtr_
                                               : rts_;
            const bool query = value == 0 || value == 4 || value == 7 || value == 10;
            if (!query) {
                line = adjust ? adjust(command, value) : value;
                controls.push_back(value);
                setControls.fetch_add(1);
            }
            answer = line;
        } else if (command < std::size(values_)) {
            if (value != 0) {
                values_[command] = adjust ? adjust(command, value) : value;
            }
            answer = values_[command];
        }
        Bytes reply{static_cast<std::uint8_t>(command + 100)};
        if (command == 1) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                reply.push_back(static_cast<std::uint8_t>(answer >> shift));
            }
        } else {
            reply.push_back(static_cast<std::uint8_t>(answer));
        }
        codec_.sendSubnegotiation(kOptionComPort, reply.data(), reply.size());
        ++answered;
    }

    TelnetCodec codec_{{kOptionBinary, kOptionSuppressGoAhead},
                       {kOptionBinary, kOptionSuppressGoAhead, kOptionComPort}};
    std::uint32_t values_[13] = {0, 9600, 8, 1, 1}; // by command: baud, size, parity, stop
    std::uint32_t flow_ = 1;                        // none
    std::uint32_t break_ = 6;                       // off
    std::uint32_t dtr_ = 9;                         // off
    std::uint32_t rts_ = 12;                        // off
};

constexpr int kOpenQueries = 7; // baud, size, parity, stop, flow, DTR, RTS
constexpr int kOpenMasks = 2;   // modem state, line state

Bytes notification(std::uint8_t code, std::uint8_t state) {
    return {kIac, kSb, kOptionComPort, code, state, kIac, kSe};
}

struct OpenFailure {
    const char *name;
    std::function<void(int)> script;
    int error;
    const char *detail;
};

TEST(RemotePortHostileServer, OpenFailsWithAClearReason) {
    const Bytes agree{kIac, kDo, kOptionComPort, kIac, kWill, kOptionBinary};
    const OpenFailure cases[] = {
        {"unknown Telnet command",
         [](int fd) {
             receiveSome(fd);
             sendAll(fd, {kIac, kWill, kOptionBinary, kIac, 0x10});
             receiveSome(fd);
         },
         EPROTO, "malformed Telnet command"},
        {"endless NOPs",
         [](int fd) {
             Bytes pairs;
             for (int i = 0; i < 32 * 1024; ++i) {
                 pairs.insert(pairs.end(), {kIac, kNop});
             }
             while (sendAll(fd, pairs)) {
             }
         },
         EPROTO, "flooding"},
        {"DO and DONT in a loop",
         [](int fd) {
             Bytes loop;
             for (int i = 0; i < 1000; ++i) {
                 loop.insert(loop.end(), {kIac, kDo, kOptionBinary, kIac, kDont, kOptionBinary});
             }
             while (sendAll(fd, loop)) {
             }
         },
         EPROTO, "flooding"},
        {"subnegotiation without end",
         [](int fd) {
             sendAll(fd, {kIac, kSb, kOptionComPort});
             const Bytes endless(4096, 'x');
             while (sendAll(fd, endless)) {
             }
         },
         EPROTO, "overlong"},
        {"malformed reply",
         [agree](int fd) {
             receiveSome(fd);
             sendAll(fd, agree);
             sendAll(fd, {kIac, kSb, kOptionComPort, 102, 9, kIac, kSe});
             receiveSome(fd);
         },
         EPROTO, "malformed COM-PORT-OPTION reply"},
        {"COM-PORT refused",
         [](int fd) {
             receiveSome(fd);
             sendAll(fd, {kIac, kDont, kOptionComPort});
             receiveSome(fd);
         },
         EPROTONOSUPPORT, "tcp://"},
        {"accepts, never answers",
         [](int fd) {
             char sink[256];
             while (::read(fd, sink, sizeof sink) > 0) { // until the client gives up
             }
         },
         ETIMEDOUT, "set-up within 3 s"},
        {"busy, says so and hangs up",
         [](int fd) {
             const std::string text = "Port already in use\r\n";
             sendAll(fd, Bytes(text.begin(), text.end()));
         },
         ECONNRESET, "\"Port already in use\""},
    };
    for (const OpenFailure &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        const auto [port, error] = openTcpSerialPort(server.name());
        EXPECT_EQ(port, nullptr);
        EXPECT_EQ(error.code, c.error) << std::strerror(error.code) << ": " << error.detail;
        EXPECT_NE(error.detail.find(c.detail), std::string::npos) << error.detail;
    }
}

// The line controls go to the server as SET-CONTROL, in order and without waiting for answers
// (a server whose device has no modem lines gives none); a raw TCP port has no lines to set.
TEST(RemotePortLineControls, GoToTheServerAsSetControl) {
    constexpr int kControls = 4;
    std::vector<std::uint32_t> seen;
    {
        ScriptedServer server([&](int fd) {
            ComPortResponder responder;
            responder.serve(fd, [&] { return responder.setControls.load() >= kControls; });
            seen = responder.controls;
        });
        auto [port, error] = openSerialPort(server.name());
        ASSERT_NE(port, nullptr) << error.describe();
        EXPECT_TRUE(port->setOutputLine(LineSignal::Dtr, true));
        EXPECT_TRUE(port->setBreak(true));
        EXPECT_TRUE(port->setBreak(false));
        EXPECT_TRUE(port->setOutputLine(LineSignal::Rts, false));
        // The server stops once it has seen all four; leaving the block waits for it.
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{8, 5, 6, 12}));

    ScriptedServer raw([](int fd) { receiveSome(fd); });
    auto [plain, plainError] = openSerialPort(raw.name(false));
    ASSERT_NE(plain, nullptr) << plainError.describe();
    EXPECT_FALSE(plain->setOutputLine(LineSignal::Dtr, true));
    EXPECT_NE(plain->lastError().detail.find("raw TCP"), std::string::npos);
    EXPECT_FALSE(plain->setBreak(true));
}

TEST(RemotePortHostileServer, GarbageAfterDataEndsThePortAfterTheData) {
    std::atomic<bool> opened{false};
    ScriptedServer server([&](int fd) {
        ComPortResponder responder;
        responder.serve(fd, [&] { return responder.answered >= kOpenQueries && opened.load(); });
        sendAll(fd, {'o', kIac, kIac, 'k', kIac, 0x10, 'x'});
        receiveSome(fd);
    });
    auto [port, error] = openSerialPort(server.name());
    ASSERT_NE(port, nullptr) << error.describe();
    opened = true;
    ASSERT_TRUE(port->setTimeouts(kPatient));
    Bytes buffer(10);
    int got = 0;
    ASSERT_TRUE(port->read(buffer.data(), 10, got));
    buffer.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(buffer, (Bytes{'o', 0xFF, 'k'}));
    EXPECT_FALSE(port->read(buffer.data(), 1, got));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(port->lastError().code, EPROTO);
    EXPECT_NE(port->lastError().detail.find("malformed"), std::string::npos);
    int written = 0;
    const std::uint8_t one = 1;
    EXPECT_FALSE(port->write(&one, 1, written));
    EXPECT_EQ(port->lastError().code, EPROTO);
}

// A malformed COM-PORT-OPTION reply ends the connection at the reply: the data before it is
// delivered, nothing after it is, and the port then fails as a lost one, whether the data after
// the reply came in the reply's segment or in the next.
TEST(RemotePortHostileServer, DataAfterAMalformedReplyIsNeverDelivered) {
    const Bytes before{'o', 'k'};
    const Bytes malformed{kIac, kSb, kOptionComPort, 102, 9, kIac, kSe}; // data size 9
    const Bytes after{'l', 'a', 't', 'e'};
    Bytes whole = before;
    whole.insert(whole.end(), malformed.begin(), malformed.end());
    whole.insert(whole.end(), after.begin(), after.end());
    const struct {
        const char *name;
        std::size_t cut; // the server sends whole[0, cut) and then the rest
    } cases[] = {
        {"one segment", whole.size()},
        {"cut inside the reply", before.size() + 3},
        {"cut right after the reply", before.size() + malformed.size()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> opened{false};
        ScriptedServer server([&](int fd) {
            ComPortResponder responder;
            responder.serve(fd,
                            [&] { return responder.answered >= kOpenQueries && opened.load(); });
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            sendAll(fd, Bytes(whole.begin(), whole.begin() + static_cast<long>(c.cut)));
            if (c.cut < whole.size()) {
                sendAll(fd, Bytes(whole.begin() + static_cast<long>(c.cut), whole.end()));
            }
            receiveSome(fd); // until the client closes
        });
        auto [port, error] = openSerialPort(server.name());
        ASSERT_NE(port, nullptr) << error.describe();
        opened = true;

        // The capture's way: wait, take what is there, until the port fails.
        Bytes received;
        PortWaiter waiter;
        std::uint8_t chunk[64];
        bool failed = false;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
        while (!failed && std::chrono::steady_clock::now() < until) {
            waiter.wait(port.get(), nullptr, kGenerousMs);
            int got = 0;
            failed = !port->readAvailable(chunk, sizeof chunk, got);
            received.insert(received.end(), chunk, chunk + got);
        }
        ASSERT_TRUE(failed);
        EXPECT_EQ(received, before);
        EXPECT_EQ(port->lastError().code, EPROTO);
        EXPECT_NE(port->lastError().detail.find("malformed COM-PORT-OPTION reply"),
                  std::string::npos)
            << port->lastError().detail;
        int got = 0;
        EXPECT_FALSE(port->read(chunk, 1, got)); // and it stays failed
        EXPECT_EQ(got, 0);
    }
}

// A server that answers a rate with 0 has not set it: the failure says which value it
// confirmed instead, so that the user learns more than the code.
TEST(RemotePortHostileServer, AServerConfirmingBaud0IsNamedInTheFailure) {
    std::atomic<bool> done{false};
    ScriptedServer server([&](int fd) {
        ComPortResponder responder;
        responder.adjust = [](std::uint8_t command, std::uint32_t value) {
            return command == 1 ? 0u : value;
        };
        responder.serve(fd, [&] { return done.load(); });
    });
    auto [port, error] = openSerialPort(server.name());
    ASSERT_NE(port, nullptr) << error.describe();
    LineSettings wanted;
    ASSERT_TRUE(port->getLineSettings(wanted));
    wanted.baudRate = 19200;
    EXPECT_FALSE(port->setLineSettings(wanted));
    EXPECT_EQ(port->lastError().kind, PortErrorKind::InvalidSetting);
    EXPECT_EQ(port->lastError().detail,
              "the server did not take the line settings (baud rate 19200 asked, 0 confirmed)");
    done = true;
}

TEST(RemotePortHostileServer, ClosedConnectionWakesTheWaiterAndReportsTheDeviceGone) {
    std::atomic<bool> close{false};
    ScriptedServer server([&](int fd) {
        ComPortResponder responder;
        responder.serve(fd, [&] { return close.load(); });
    });
    auto [port, error] = openSerialPort(server.name());
    ASSERT_NE(port, nullptr) << error.describe();
    ASSERT_TRUE(port->setTimeouts(kPatient));
    close = true;
    PortWaiter waiter;
    EXPECT_TRUE(waiter.wait(port.get(), nullptr, kGenerousMs).first);
    std::uint8_t buffer[4];
    int got = 0;
    EXPECT_FALSE(port->read(buffer, 4, got));
    EXPECT_EQ(port->lastError().code, ENODEV);
    LineSettings s;
    EXPECT_FALSE(port->getLineSettings(s));
    EXPECT_EQ(port->lastError().code, ENODEV);
}

TEST(RemotePortHostileServer, SettingTheServerDoesNotTakeFailsAndIsUndone) {
    std::atomic<bool> done{false};
    ScriptedServer server([&](int fd) {
        ComPortResponder responder;
        responder.adjust = [](std::uint8_t command, std::uint32_t value) {
            return command == 1 && value == 115200 ? 57600u : value;
        };
        responder.serve(fd, [&] { return done.load(); });
    });
    auto [port, error] = openSerialPort(server.name());
    ASSERT_NE(port, nullptr) << error.describe();
    LineSettings before;
    ASSERT_TRUE(port->getLineSettings(before));
    EXPECT_EQ(before.baudRate, 9600u);
    LineSettings wanted = before;
    wanted.baudRate = 115200;
    EXPECT_FALSE(port->setLineSettings(wanted));
    EXPECT_EQ(port->lastError().code, EINVAL);
    EXPECT_NE(port->lastError().detail.find("57600"), std::string::npos)
        << port->lastError().detail;
    LineSettings after;
    ASSERT_TRUE(port->getLineSettings(after));
    EXPECT_EQ(after, before);
    wanted.baudRate = 19200;
    EXPECT_TRUE(port->setLineSettings(wanted)) << port->lastError().detail;
    ASSERT_TRUE(port->getLineSettings(after));
    EXPECT_EQ(after, wanted);
    done = true;
}

// The open asks for every modem change and the line's errors; the server's notifications come
// out of the port as line reports on their place in the data (sent in one piece, so that the
// parity error's notification is here before its byte is read: see the client's own test for
// the places across pieces).
TEST(RemotePortLineReports, NotificationsLandOnTheirPlaceInTheData) {
    using K = LineEventKind;
    std::atomic<bool> opened{false};
    std::atomic<bool> done{false};
    std::atomic<int> modemMask{-1};
    std::atomic<int> lineMask{-1};
    ScriptedServer server([&](int fd) {
        ComPortResponder responder;
        responder.serve(
            fd, [&] { return responder.answered >= kOpenQueries + kOpenMasks && opened.load(); });
        modemMask = responder.modemMask.load();
        lineMask = responder.lineMask.load();
        Bytes stream = notification(107, 0x11); // CTS on
        stream.insert(stream.end(), {'a', 'b'});
        const Bytes parity = notification(106, 0x04);
        stream.insert(stream.end(), parity.begin(), parity.end());
        stream.push_back('c');
        const Bytes ctsOff = notification(107, 0x01);
        stream.insert(stream.end(), ctsOff.begin(), ctsOff.end());
        sendAll(fd, stream);
        responder.serve(fd, [&] { return done.load(); });
    });
    auto [port, error] = openSerialPort(server.name());
    ASSERT_NE(port, nullptr) << error.describe();
    opened = true;

    struct Placed {
        K kind;
        int at; // in all the data read
        bool operator==(const Placed &) const = default;
    };
    std::vector<Placed> placed;
    Bytes data;
    PortWaiter waiter;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (placed.size() < 3 && std::chrono::steady_clock::now() < until) {
        waiter.wait(port.get(), nullptr, 100);
        std::uint8_t buffer[64];
        int got = 0;
        ASSERT_TRUE(port->readAvailable(buffer, 64, got));
        const int before = static_cast<int>(data.size());
        data.insert(data.end(), buffer, buffer + got);
        std::vector<LineReport> reports;
        port->takeLineReports(reports);
        for (const LineReport &r : reports) {
            ASSERT_GE(r.offset, 0);
            placed.push_back({r.kind, before + r.offset});
        }
    }
    EXPECT_EQ(data, (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(placed, (std::vector<Placed>{{K::CtsOn, 0}, {K::Parity, 1}, {K::CtsOff, 3}}));
    // Taken by the server before it sent the stream.
    EXPECT_EQ(modemMask.load(), 0xFF);
    EXPECT_EQ(lineMask.load(), 0x1E);
    done = true;
}

// Against a server of pyserial's over its loop:// port, where our RTS comes back as its CTS and
// our DTR as its DSR: the lines we set come back to us as modem-state notifications.
TEST(RemotePortLineReports, APyserialServerNotifiesTheLinesWeSetOnItsLoop) {
    if (std::system("/usr/bin/python3 -c 'import serial.rfc2217' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3-serial is not installed (apt-get install python3-serial)";
    }
    FILE *server =
        ::popen("/usr/bin/python3 " VEXLOR_SERIAL_PEERS_DIR "/rfc2217_loop_server.py", "r");
    ASSERT_NE(server, nullptr);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, server), nullptr);
    {
        auto [port, error] =
            openSerialPort("rfc2217://127.0.0.1:" + std::to_string(std::atoi(line)));
        ASSERT_NE(port, nullptr) << error.describe();
        std::vector<LineEventKind> seen;
        PortWaiter waiter;
        // Reads and takes reports until want has been seen (in order, among others).
        const auto until = [&](std::vector<LineEventKind> want) {
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
            std::size_t next = 0;
            while (next < want.size() && std::chrono::steady_clock::now() < end) {
                waiter.wait(port.get(), nullptr, 100);
                std::uint8_t buffer[64];
                int got = 0;
                if (!port->readAvailable(buffer, sizeof buffer, got)) {
                    return false;
                }
                std::vector<LineReport> reports;
                port->takeLineReports(reports);
                for (const LineReport &r : reports) {
                    seen.push_back(r.kind);
                    if (next < want.size() && r.kind == want[next]) {
                        ++next;
                    }
                }
            }
            return next == want.size();
        };
        LineSettings settings;
        ASSERT_TRUE(port->getLineSettings(settings));
        const auto set = [&](bool dtr, bool rts) {
            settings.flags &= ~(lineflag::kDtrControlMask | lineflag::kRtsControlMask);
            settings.flags |=
                (dtr ? lineflag::kDtrControlEnable : 0) | (rts ? lineflag::kRtsControlEnable : 0);
            return port->setLineSettings(settings);
        };
        using K = LineEventKind;
        ASSERT_TRUE(set(false, false));
        EXPECT_TRUE(until({K::CtsOff}));
        ASSERT_TRUE(set(false, true));
        EXPECT_TRUE(until({K::CtsOn}));
        ASSERT_TRUE(set(true, true));
        EXPECT_TRUE(until({K::DsrOn}));
        ASSERT_TRUE(set(true, false));
        EXPECT_TRUE(until({K::CtsOff}));
        // The loop's DCD is always on and its RI always off; DSR went off with DTR above only
        // if it was on at the start.
        for (const K kind : seen) {
            EXPECT_NE(kind, K::RiOn);
            EXPECT_NE(kind, K::DcdOff);
        }
    } // closing the port ends the server
    EXPECT_EQ(::pclose(server), 0);
}

TEST(RemotePortOpen, RefusedBusyAndMalformed) {
    // Nobody listens on a port that was just free.
    const std::string closed = "tcp://127.0.0.1:" + std::to_string(test::freeLoopbackPort());
    OpenedPort opened = openSerialPort(closed);
    EXPECT_EQ(opened.port, nullptr);
    EXPECT_EQ(opened.error.code, ECONNREFUSED);
    // The same by name: the look-up (on a thread of its own) hands its addresses over.
    const std::string closedByName = "tcp://localhost:" + std::to_string(test::freeLoopbackPort());
    opened = openSerialPort(closedByName);
    EXPECT_EQ(opened.port, nullptr);
    EXPECT_EQ(opened.error.code, ECONNREFUSED) << opened.error.describe();

    opened = openSerialPort("rfc2217://127.0.0.1");
    EXPECT_EQ(opened.port, nullptr);
    EXPECT_EQ(opened.error.code, EINVAL);

    // A second open of the same remote port in this process, whatever the scheme.
    std::atomic<bool> done{false};
    ScriptedServer server([&](int) {
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const OpenedPort first = openSerialPort(server.name(false));
    ASSERT_NE(first.port, nullptr) << first.error.describe();
    opened = openSerialPort(server.name(true));
    EXPECT_EQ(opened.port, nullptr);
    EXPECT_EQ(opened.error.code, EBUSY);
    done = true;
}

// A host that does not answer the connection at all: a listening socket whose one place in the
// accept queue a connection nobody accepts has taken, so that the kernel drops new handshakes.
// The open gives up after its time-out, and says so, rather than holding its caller (a window's
// user-interface thread) for the system's own connect time-out of minutes.
TEST(RemotePortOpen, UnansweredConnectionGivesUpAndSaysWhen) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    for (const char *scheme : {"tcp://", "rfc2217://"}) {
        SCOPED_TRACE(scheme);
        const auto [port, error] = openTcpSerialPort(scheme + address);
        EXPECT_EQ(port, nullptr);
        EXPECT_EQ(error.code, ETIMEDOUT) << std::strerror(error.code) << ": " << error.detail;
        EXPECT_EQ(error.detail, "no connection to " + address + " within 3 s");
    }
    ::close(filler);
    ::close(listener);
}

// ---- against ser2net ----

class RemotePortSer2net : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        server_ = std::make_unique<test::Ser2netServer>(pty_.devicePath(), GetParam());
        if (!server_->ok()) {
            GTEST_SKIP() << "ser2net could not be started: " << server_->problem();
        }
        OpenedPort opened = openSerialPort(server_->name());
        port_ = std::move(opened.port);
        ASSERT_NE(port_, nullptr) << server_->name() << ": " << opened.error.describe();
        ASSERT_TRUE(port_->setTimeouts(kPatient));
    }

    Bytes read(int count) {
        Bytes b(static_cast<std::size_t>(count));
        int got = 0;
        EXPECT_TRUE(port_->read(b.data(), count, got)) << port_->lastError().describe();
        b.resize(static_cast<std::size_t>(std::max(got, 0)));
        return b;
    }

    void write(const Bytes &bytes) {
        int written = 0;
        ASSERT_TRUE(port_->write(bytes.data(), static_cast<int>(bytes.size()), written));
        ASSERT_EQ(written, static_cast<int>(bytes.size()));
    }

    test::PtyPair pty_;
    std::unique_ptr<test::Ser2netServer> server_;
    std::unique_ptr<SerialPort> port_;
};

INSTANTIATE_TEST_SUITE_P(Both, RemotePortSer2net, ::testing::Values(true, false),
                         [](const auto &p) { return p.param ? "rfc2217" : "tcp"; });

TEST_P(RemotePortSer2net, EveryByteValueGoesBothWays) {
    Bytes all;
    for (int round = 0; round < 4; ++round) {
        for (int b = 0; b < 256; ++b) {
            all.push_back(static_cast<std::uint8_t>(b));
        }
    }
    all.insert(all.end(), {0xFF, 0xFF, 0xFF}); // a run of IAC values at the very end
    write(all);
    EXPECT_EQ(pty_.receive(all.size(), kGenerousMs), all);
    pty_.send(all);
    EXPECT_EQ(read(static_cast<int>(all.size())), all);
}

TEST_P(RemotePortSer2net, WaiterSeesInputAndHasInputAgrees) {
    EXPECT_FALSE(port_->hasInput());
    PortWaiter waiter;
    pty_.send(Bytes{0xFF});
    EXPECT_TRUE(waiter.wait(port_.get(), nullptr, kGenerousMs).first);
    // The socket may have shown the server's negotiation first; the byte follows.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (!port_->hasInput() && std::chrono::steady_clock::now() < until) {
        waiter.wait(port_.get(), nullptr, 100);
    }
    EXPECT_TRUE(port_->hasInput());
    EXPECT_EQ(read(1), Bytes{0xFF});
}

TEST_P(RemotePortSer2net, LineSettingsReachTheDeviceOnlyThroughRfc2217) {
    LineSettings s;
    ASSERT_TRUE(port_->getLineSettings(s));
    if (GetParam()) {
        EXPECT_EQ(s.baudRate, 9600u); // as the server's configuration has it
        EXPECT_EQ(s.byteSize, 8);
        EXPECT_EQ(s.parity, kNoParity);
    }
    const struct {
        std::uint32_t baud;
        std::uint8_t size;
        std::uint8_t parity;
        std::uint8_t stop;
        std::uint32_t flags;
        speed_t speed;
    } cases[] = {
        {19200, 7, kEvenParity, kTwoStopBits, lineflag::kBinary, B19200},
        {115200, 8, kOddParity, kOneStopBit, lineflag::kBinary | lineflag::kOutxCtsFlow, B115200},
    };
    termios untouched{};
    ASSERT_EQ(::tcgetattr(pty_.nearFd(), &untouched), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.baud);
        LineSettings wanted = s;
        wanted.baudRate = c.baud;
        wanted.byteSize = c.size;
        wanted.parity = c.parity;
        wanted.stopBits = c.stop;
        wanted.flags = c.flags;
        ASSERT_TRUE(port_->setLineSettings(wanted)) << port_->lastError().detail;
        LineSettings got;
        ASSERT_TRUE(port_->getLineSettings(got));
        EXPECT_EQ(got, wanted);

        termios tio{};
        ASSERT_EQ(::tcgetattr(pty_.nearFd(), &tio), 0);
        if (GetParam()) {
            // The kernel keeps a pseudo-terminal at 8 data bits without parity whatever is set,
            // so those two are seen in the server's confirmation above, not here.
            EXPECT_EQ(cfgetospeed(&tio), c.speed);
            EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.stop == kTwoStopBits);
            EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, (c.flags & lineflag::kOutxCtsFlow) != 0);
        } else {
            // Raw TCP sends no settings: the device stays as the server left it.
            EXPECT_EQ(cfgetospeed(&tio), cfgetospeed(&untouched));
            EXPECT_EQ(tio.c_cflag, untouched.c_cflag);
        }
    }
}

TEST_P(RemotePortSer2net, PurgeDropsWhatArrivedBefore) {
    pty_.send("old");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    PortWaiter waiter;
    while (!port_->hasInput() && std::chrono::steady_clock::now() < until) {
        waiter.wait(port_.get(), nullptr, 100);
    }
    ASSERT_TRUE(port_->hasInput());
    ASSERT_TRUE(port_->purge(kPurgeRxClear | kPurgeTxClear)) << port_->lastError().detail;
    pty_.send("new");
    EXPECT_EQ(read(3), (Bytes{'n', 'e', 'w'}));
}

TEST_P(RemotePortSer2net, ReadAvailableTakesWhatIsThereWithoutWaitingForMore) {
    // Time-outs that make a timed read of a chunk wait for the whole chunk, without limit: a
    // readAvailable() that fell back to it would not come back until the watchdog stops the
    // server.
    ASSERT_TRUE(port_->setTimeouts(Timeouts{}));
    std::mutex mutex;
    std::condition_variable finished;
    bool returned = false;
    bool watchdogFired = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::milliseconds(kGenerousMs),
                               [&] { return returned; })) {
            watchdogFired = true;
            server_->stop();
        }
    });
    pty_.send(Bytes{'a', 0xFF, 'b'});
    Bytes got;
    PortWaiter waiter;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (got.size() < 3 && std::chrono::steady_clock::now() < until) {
        waiter.wait(port_.get(), nullptr, 100);
        std::uint8_t chunk[4096];
        int n = 0;
        if (!port_->readAvailable(chunk, static_cast<int>(sizeof chunk), n)) {
            break;
        }
        got.insert(got.end(), chunk, chunk + n);
    }
    {
        const std::lock_guard lock(mutex);
        returned = true;
    }
    finished.notify_one();
    watchdog.join();
    EXPECT_FALSE(watchdogFired);
    EXPECT_EQ(got, (Bytes{'a', 0xFF, 'b'}));
}

TEST_P(RemotePortSer2net, WriteAvailableTakesWhatFitsAndTheWaiterWakesForRoom) {
    // Nobody reads the device: the pseudo-terminal fills, then the server's buffers, then the
    // socket's, and writeAvailable() takes less than offered without waiting.
    ASSERT_TRUE(port_->setTimeouts(Timeouts{}));
    constexpr std::size_t kChunk = 64 * 1024;
    constexpr std::size_t kMost = 256 * 1024 * 1024;
    auto pattern = [](std::size_t i) { return static_cast<std::uint8_t>(i * 7 + (i >> 9)); };
    Bytes chunk(kChunk);
    std::size_t handed = 0;
    bool full = false;
    while (!full && handed < kMost) {
        for (std::size_t i = 0; i < kChunk; ++i) {
            chunk[i] = pattern(handed + i);
        }
        int written = 0;
        ASSERT_TRUE(port_->writeAvailable(chunk.data(), static_cast<int>(kChunk), written))
            << port_->lastError().detail;
        ASSERT_GE(written, 0);
        handed += static_cast<std::size_t>(written);
        full = static_cast<std::size_t>(written) < kChunk;
    }
    ASSERT_TRUE(full) << "the connection took " << handed << " bytes without filling";

    // The device starts reading; the waiter must wake for the room this makes.
    std::atomic<std::size_t> checked{0};
    std::atomic<bool> wrong{false};
    std::atomic<bool> stop{false};
    std::thread device([&] {
        std::size_t at = 0;
        auto last = std::chrono::steady_clock::now();
        std::uint8_t buffer[16 * 1024];
        while (!stop && std::chrono::steady_clock::now() - last <
                            std::chrono::milliseconds(4 * kGenerousMs)) {
            pollfd p{pty_.farFd(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            const ssize_t r = ::read(pty_.farFd(), buffer, sizeof buffer);
            for (ssize_t i = 0; i < r; ++i, ++at) {
                wrong = wrong || buffer[i] != pattern(at);
            }
            if (r > 0) {
                last = std::chrono::steady_clock::now();
                checked = at;
            }
        }
    });
    PortWaiter waiter;
    const PortWaiter::Ready ready =
        waiter.wait(port_.get(), PortWaiter::Interest{false, true}, nullptr, {}, kGenerousMs);
    EXPECT_TRUE(ready.first || ready.firstWritable) << "no wake-up for room";

    // The rest of the chunk goes when there is room, in order.
    std::size_t rest = kChunk - (handed % kChunk);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (rest > 0 && std::chrono::steady_clock::now() < until) {
        int written = 0;
        ASSERT_TRUE(
            port_->writeAvailable(chunk.data() + (kChunk - rest), static_cast<int>(rest), written));
        rest -= static_cast<std::size_t>(written);
        handed += static_cast<std::size_t>(written);
        if (rest > 0) {
            waiter.wait(port_.get(), PortWaiter::Interest{false, true}, nullptr, {}, 100);
        }
    }
    EXPECT_EQ(rest, 0u);
    const auto allThere =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(4 * kGenerousMs);
    while (checked.load() < handed && !wrong && std::chrono::steady_clock::now() < allThere) {
        waiter.wait(nullptr, nullptr, 10);
    }
    stop = true;
    device.join();
    EXPECT_FALSE(wrong.load());
    EXPECT_EQ(checked.load(), handed);
}

TEST_P(RemotePortSer2net, StoppedServerIsAGoneDeviceAndARestartedOneOpensAgain) {
    server_->stop();
    PortWaiter waiter;
    EXPECT_TRUE(waiter.wait(port_.get(), nullptr, kGenerousMs).first);
    std::uint8_t buffer[1];
    int got = 0;
    EXPECT_FALSE(port_->read(buffer, 1, got));
    EXPECT_EQ(port_->lastError().code, ENODEV) << port_->lastError().describe();
    port_.reset();

    ASSERT_TRUE(server_->start()) << server_->problem();
    OpenedPort opened = openSerialPort(server_->name());
    port_ = std::move(opened.port);
    ASSERT_NE(port_, nullptr) << opened.error.describe();
    ASSERT_TRUE(port_->setTimeouts(kPatient));
    pty_.send("back");
    EXPECT_EQ(read(4), (Bytes{'b', 'a', 'c', 'k'}));
}

} // namespace
} // namespace vexlor
