// Remote ports against servers of the test's own on 127.0.0.1: the hostile cases (garbage,
// floods, refusals, a server that never answers) and the protocol's paths (settings, their
// undo, line reports, a lost connection). They run the same in the Linux build and under Wine;
// the real server and device are tcp_serial_port_test.cpp's.

#include "serialport/port_waiter.h"
#include "serialport/tcp_serial_port.h"
#include "serialport/telnet_codec.h"

#include "support/com_port_server.h"
#include "support/loopback_socket.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#else
#include <cerrno>
#endif

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ComPortResponder;
using test::kOpenMasks;
using test::kOpenQueries;
using test::LoopbackSocket;
using test::receiveSome;
using test::ScriptedServer;
using test::sendAll;
using namespace telnet;

constexpr int kGenerousMs = 10000;
// Reads wait for their count, or 10 s.
constexpr Timeouts kPatient{0, 0, kGenerousMs, 0, kGenerousMs};

// The system's codes for what goes wrong with a remote port, as the user's messages show them.
struct Codes {
    int gone;
    int protocol;
    int timedOut;
    int notOffered;
    int invalid;
    int busy;
    int reset;
    int refused;
};
#ifdef _WIN32
constexpr Codes kCodes{
    ERROR_DEVICE_NOT_CONNECTED, ERROR_INVALID_DATA, WSAETIMEDOUT,  WSAEPROTONOSUPPORT,
    ERROR_INVALID_PARAMETER,    ERROR_BUSY,         WSAECONNRESET, WSAECONNREFUSED};
#else
constexpr Codes kCodes{ENODEV, EPROTO, ETIMEDOUT,  EPROTONOSUPPORT,
                       EINVAL, EBUSY,  ECONNRESET, ECONNREFUSED};
#endif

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

Bytes notification(std::uint8_t code, std::uint8_t state) {
    return {kIac, kSb, kOptionComPort, code, state, kIac, kSe};
}

struct OpenFailure {
    const char *name;
    std::function<void(LoopbackSocket)> script;
    int error;
    const char *detail;
};

TEST(RemotePortHostileServer, OpenFailsWithAClearReason) {
    const Bytes agree{kIac, kDo, kOptionComPort, kIac, kWill, kOptionBinary};
    const OpenFailure cases[] = {
        {"unknown Telnet command",
         [](LoopbackSocket fd) {
             receiveSome(fd, kGenerousMs);
             sendAll(fd, {kIac, kWill, kOptionBinary, kIac, 0x10});
             receiveSome(fd, kGenerousMs);
         },
         kCodes.protocol, "malformed Telnet command"},
        {"endless NOPs",
         [](LoopbackSocket fd) {
             Bytes pairs;
             for (int i = 0; i < 32 * 1024; ++i) {
                 pairs.insert(pairs.end(), {kIac, kNop});
             }
             while (sendAll(fd, pairs)) {
             }
         },
         kCodes.protocol, "flooding"},
        {"DO and DONT in a loop",
         [](LoopbackSocket fd) {
             Bytes loop;
             for (int i = 0; i < 1000; ++i) {
                 loop.insert(loop.end(), {kIac, kDo, kOptionBinary, kIac, kDont, kOptionBinary});
             }
             while (sendAll(fd, loop)) {
             }
         },
         kCodes.protocol, "flooding"},
        {"subnegotiation without end",
         [](LoopbackSocket fd) {
             sendAll(fd, {kIac, kSb, kOptionComPort});
             const Bytes endless(4096, 'x');
             while (sendAll(fd, endless)) {
             }
         },
         kCodes.protocol, "overlong"},
        {"malformed reply",
         [agree](LoopbackSocket fd) {
             receiveSome(fd, kGenerousMs);
             sendAll(fd, agree);
             sendAll(fd, {kIac, kSb, kOptionComPort, 102, 9, kIac, kSe});
             receiveSome(fd, kGenerousMs);
         },
         kCodes.protocol, "malformed COM-PORT-OPTION reply"},
        {"COM-PORT refused",
         [](LoopbackSocket fd) {
             receiveSome(fd, kGenerousMs);
             sendAll(fd, {kIac, kDont, kOptionComPort});
             receiveSome(fd, kGenerousMs);
         },
         kCodes.notOffered, "tcp://"},
        {"accepts, never answers",
         [](LoopbackSocket fd) {
             while (!receiveSome(fd, kGenerousMs).empty()) { // until the client gives up
             }
         },
         kCodes.timedOut, "set-up within 3 s"},
        {"busy, says so and hangs up",
         [](LoopbackSocket fd) {
             const std::string text = "Port already in use\r\n";
             sendAll(fd, Bytes(text.begin(), text.end()));
         },
         kCodes.reset, "\"Port already in use\""},
    };
    for (const OpenFailure &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        const auto [port, error] = openTcpSerialPort(server.name());
        EXPECT_EQ(port, nullptr);
        EXPECT_EQ(error.code, c.error) << error.describe();
        EXPECT_NE(error.detail.find(c.detail), std::string::npos) << error.detail;
    }
}

// The line controls go to the server as SET-CONTROL, in order and without waiting for answers
// (a server whose device has no modem lines gives none); a raw TCP port has no lines to set.
TEST(RemotePortLineControls, GoToTheServerAsSetControl) {
    constexpr int kControls = 4;
    std::vector<std::uint32_t> seen;
    {
        ScriptedServer server([&](LoopbackSocket fd) {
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

    ScriptedServer raw([](LoopbackSocket fd) { receiveSome(fd, kGenerousMs); });
    auto [plain, plainError] = openSerialPort(raw.name(false));
    ASSERT_NE(plain, nullptr) << plainError.describe();
    EXPECT_FALSE(plain->setOutputLine(LineSignal::Dtr, true));
    EXPECT_NE(plain->lastError().detail.find("raw TCP"), std::string::npos);
    EXPECT_FALSE(plain->setBreak(true));
}

TEST(RemotePortHostileServer, GarbageAfterDataEndsThePortAfterTheData) {
    std::atomic<bool> opened{false};
    ScriptedServer server([&](LoopbackSocket fd) {
        ComPortResponder responder;
        responder.serve(fd, [&] { return responder.answered >= kOpenQueries && opened.load(); });
        sendAll(fd, {'o', kIac, kIac, 'k', kIac, 0x10, 'x'});
        receiveSome(fd, kGenerousMs);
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
    EXPECT_EQ(port->lastError().code, kCodes.protocol);
    EXPECT_NE(port->lastError().detail.find("malformed"), std::string::npos);
    int written = 0;
    const std::uint8_t one = 1;
    EXPECT_FALSE(port->write(&one, 1, written));
    EXPECT_EQ(port->lastError().code, kCodes.protocol);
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
        ScriptedServer server([&](LoopbackSocket fd) {
            ComPortResponder responder;
            responder.serve(fd,
                            [&] { return responder.answered >= kOpenQueries && opened.load(); });
            test::sendAtOnce(fd);
            sendAll(fd, Bytes(whole.begin(), whole.begin() + static_cast<long>(c.cut)));
            if (c.cut < whole.size()) {
                sendAll(fd, Bytes(whole.begin() + static_cast<long>(c.cut), whole.end()));
            }
            receiveSome(fd, kGenerousMs); // until the client closes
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
        EXPECT_EQ(port->lastError().code, kCodes.protocol);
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
    ScriptedServer server([&](LoopbackSocket fd) {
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
    ScriptedServer server([&](LoopbackSocket fd) {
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
    EXPECT_EQ(port->lastError().code, kCodes.gone);
    LineSettings s;
    EXPECT_FALSE(port->getLineSettings(s));
    EXPECT_EQ(port->lastError().code, kCodes.gone);
}

TEST(RemotePortHostileServer, SettingTheServerDoesNotTakeFailsAndIsUndone) {
    std::atomic<bool> done{false};
    ScriptedServer server([&](LoopbackSocket fd) {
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
    EXPECT_EQ(port->lastError().code, kCodes.invalid);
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
    ScriptedServer server([&](LoopbackSocket fd) {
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
TEST(RemotePortOpen, RefusedBusyAndMalformed) {
    // Nobody listens on a port that was just free.
    const std::string closed =
        "tcp://127.0.0.1:" + std::to_string(test::LoopbackListener::unusedPort());
    OpenedPort opened = openSerialPort(closed);
    EXPECT_EQ(opened.port, nullptr);
    EXPECT_EQ(opened.error.code, kCodes.refused);
    // The same by name: the look-up (on a thread of its own) hands its addresses over.
    const std::string closedByName =
        "tcp://localhost:" + std::to_string(test::LoopbackListener::unusedPort());
    opened = openSerialPort(closedByName);
    EXPECT_EQ(opened.port, nullptr);
    EXPECT_EQ(opened.error.code, kCodes.refused) << opened.error.describe();

    opened = openSerialPort("rfc2217://127.0.0.1");
    EXPECT_EQ(opened.port, nullptr);
    EXPECT_EQ(opened.error.code, kCodes.invalid);

    // A second open of the same remote port in this process, whatever the scheme.
    std::atomic<bool> done{false};
    ScriptedServer server([&](LoopbackSocket) {
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const OpenedPort first = openSerialPort(server.name(false));
    ASSERT_NE(first.port, nullptr) << first.error.describe();
    opened = openSerialPort(server.name(true));
    EXPECT_EQ(opened.port, nullptr);
    EXPECT_EQ(opened.error.code, kCodes.busy);
    done = true;
}

// A host that does not answer the connection at all: a listening socket whose one place in the
// accept queue a connection nobody accepts has taken, so that the kernel drops new handshakes.
// The open gives up after its time-out, and says so, rather than holding its caller (a window's
// user-interface thread) for the system's own connect time-out of minutes.
TEST(RemotePortOpen, UnansweredConnectionGivesUpAndSaysWhen) {
    const test::LoopbackListener listener(0);
    ASSERT_TRUE(listener.ok());
    const LoopbackSocket filler = test::connectLoopback(listener.port());
    ASSERT_GE(filler, 0);
    const std::string address = "127.0.0.1:" + std::to_string(listener.port());

    for (const char *scheme : {"tcp://", "rfc2217://"}) {
        SCOPED_TRACE(scheme);
        const auto [port, error] = openTcpSerialPort(scheme + address);
        EXPECT_EQ(port, nullptr);
        EXPECT_EQ(error.code, kCodes.timedOut) << error.describe();
        EXPECT_EQ(error.detail, "no connection to " + address + " within 3 s");
    }
    test::closeSocket(filler);
}

} // namespace
} // namespace vexlor
