// vexlor-cli with a port on "another machine" served by the test itself on 127.0.0.1,
// forwarded through a local port as the thru port, and the messages of remote ports that cannot
// be opened. These run the same in the Linux build and under Wine; the same through a real
// server and device is cli_remote_test.cpp's.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/cli_process.h"
#include "support/com_port_server.h"
#include "support/loopback_socket.h"
#include "support/pty_pair.h"
#include "support/scoped_environment.h"

namespace vexlor::test {
namespace {

constexpr int kGenerousMs = 20000;

TEST(CliRemoteServer, ThruBetweenARemotePortAndALocalOne) {
    const std::vector<std::uint8_t> fromDevice{'O', 'K', 0xFF, '\r', '\n'};
    const std::vector<std::uint8_t> fromHost{0xFF, 0x00, 'A', 'T', '\r'};
    PtyPair host; // the local thru port
    std::atomic<bool> send{false};
    std::atomic<bool> done{false};
    ComPortResponder responder;
    ScriptedServer server([&](LoopbackSocket s) {
        responder.serve(
            s, [&] { return send.load() || done.load(); }, 4 * kGenerousMs);
        responder.sendData(s, fromDevice);
        responder.serve(
            s, [&] { return done.load(); }, 4 * kGenerousMs);
    });
    ASSERT_TRUE(server.ok());
    CliProcess cli({"capture", "--port", server.name(), "--thru", host.devicePath(), "--baud",
                    "19200", "--dump"});
    ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
    EXPECT_NE(cli.err().find(server.name() + " is a remote port"), std::string::npos) << cli.err();

    send = true;
    EXPECT_EQ(host.receive(fromDevice.size(), kGenerousMs), fromDevice);
    host.send(fromHost);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (responder.received().size() < fromHost.size() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(responder.received(), fromHost);

    cli.requestStop();
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    done = true;
    EXPECT_NE(cli.err().find("captured 10 entries (5 received, 5 transmitted)"), std::string::npos)
        << cli.err();
}

// A remote port that cannot be opened: the second line says what the network said, for the
// monitored and the thru port alike.
TEST(CliRemote, OpenFailuresSayWhatTheNetworkSaid) {
    PtyPair local;
    const std::string closedPort = "127.0.0.1:" + std::to_string(LoopbackListener::unusedPort());
    const struct {
        std::vector<std::string> ports; // --port and maybe --thru
        std::string message;            // the first line on stderr
        std::string reason;             // the line after it
    } cases[] = {
        {{"rfc2217://" + closedPort},
         "vexlor-cli: Cannot open serial port COM1!",
         "vexlor-cli: rfc2217://" + closedPort + ": connection refused (nothing serves " +
             closedPort + ")"},
        {{"tcp://no-such-host.invalid:2217"},
         "vexlor-cli: Cannot open serial port COM1!",
         "vexlor-cli: tcp://no-such-host.invalid:2217: host not found ("},
        {{local.devicePath(), "rfc2217://" + closedPort},
         "vexlor-cli: Cannot open serial port COM2 for data thruput!",
         "vexlor-cli: rfc2217://" + closedPort + ": connection refused (nothing serves " +
             closedPort + ")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ports.back());
        std::vector<std::string> args{"capture", "--port", c.ports[0]};
        if (c.ports.size() > 1) {
            args.insert(args.end(), {"--thru", c.ports[1]});
        }
        CliProcess cli(args);
        ASSERT_TRUE(cli.stderrHas(c.reason, kGenerousMs)) << cli.err();
        // The two lines in order, one right after the other (ended by "\n" or "\r\n").
        const std::string err = cli.err();
        const auto message = err.find(c.message);
        ASSERT_NE(message, std::string::npos) << err;
        const auto lineEnd = message + c.message.size();
        const auto reason = err.find(c.reason, lineEnd);
        EXPECT_TRUE(reason == lineEnd + 1 || reason == lineEnd + 2) << err;
        EXPECT_EQ(err.find_first_not_of("\r\n", lineEnd), reason) << err;
        cli.requestStop();
        cli.wait();
    }
}

// The ports listing tries a remote COM port's server and says in one phrase why it cannot be used.
TEST(CliRemote, ThePortsListingSaysWhyARemotePortCannotBeOpened) {
    const std::string closedPort = "127.0.0.1:" + std::to_string(LoopbackListener::unusedPort());
    ScopedEnvironment com4("VEXLOR_COM4", "rfc2217://" + closedPort);
    CliProcess cli({"ports"});
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    const std::string out = cli.out();
    const auto start = out.find("COM4  ");
    ASSERT_NE(start, std::string::npos) << out;
    const std::string line = out.substr(start, out.find('\n', start) - start);
    EXPECT_NE(line.find("rfc2217://" + closedPort + " (VEXLOR_COM4)"), std::string::npos) << line;
    const std::string reason =
        "cannot be opened: connection refused (nothing serves " + closedPort + ")";
    ASSERT_GE(line.size(), reason.size()) << line;
    EXPECT_EQ(line.substr(line.size() - reason.size()), reason) << line;
}

} // namespace
} // namespace vexlor::test
