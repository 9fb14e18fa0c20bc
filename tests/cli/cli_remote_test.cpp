// vexlor-cli with a port on "another machine": ser2net on 127.0.0.1 serving one of our
// pseudo-terminals, forwarded through a local pseudo-terminal as the thru port.

#include <gtest/gtest.h>

#include <csignal>

#include "support/cli_process.h"
#include "support/pty_pair.h"
#include "support/scoped_environment.h"
#include "support/ser2net_server.h"

namespace vexlor::test {
namespace {

constexpr int kGenerousMs = 20000;

TEST(CliRemote, ThruBetweenARemotePortAndALocalOne) {
    PtyPair device; // served by ser2net
    PtyPair host;   // the local thru port
    Ser2netServer server(device.devicePath(), true);
    if (!server.ok()) {
        GTEST_SKIP() << "ser2net could not be started: " << server.problem();
    }
    CliProcess cli({"capture", "--port", server.name(), "--thru", host.devicePath(), "--baud",
                    "19200", "--dump"});
    ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
    EXPECT_NE(cli.err().find(server.name() + " is a remote port"), std::string::npos) << cli.err();

    const std::vector<std::uint8_t> fromDevice{'O', 'K', 0xFF, '\r', '\n'};
    const std::vector<std::uint8_t> fromHost{0xFF, 0x00, 'A', 'T', '\r'};
    device.send(fromDevice);
    EXPECT_EQ(host.receive(fromDevice.size(), kGenerousMs), fromDevice);
    host.send(fromHost);
    EXPECT_EQ(device.receive(fromHost.size(), kGenerousMs), fromHost);

    cli.signal(SIGTERM);
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    EXPECT_NE(cli.err().find("captured 10 entries (5 received, 5 transmitted)"), std::string::npos)
        << cli.err();
}

TEST(CliRemote, RawTcpPortSaysItsSettingsAreNotSent) {
    PtyPair device;
    Ser2netServer server(device.devicePath(), false);
    if (!server.ok()) {
        GTEST_SKIP() << "ser2net could not be started: " << server.problem();
    }
    CliProcess cli({"capture", "--port", server.name(), "--baud", "19200"});
    ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
    EXPECT_NE(cli.err().find(server.name() + " is raw TCP"), std::string::npos) << cli.err();
    cli.signal(SIGTERM);
    ASSERT_EQ(cli.wait(), 0) << cli.err();
}

// A remote port that cannot be opened: the second line says what the network said, for the
// monitored and the thru port alike.
TEST(CliRemote, OpenFailuresSayWhatTheNetworkSaid) {
    PtyPair local;
    const std::string closedPort = "127.0.0.1:" + std::to_string(freeLoopbackPort());
    const struct {
        std::vector<std::string> ports; // --port and maybe --thru
        std::string lines;              // what stderr holds
    } cases[] = {
        {{"rfc2217://" + closedPort},
         "vexlor-cli: Cannot open serial port COM1!\nvexlor-cli: rfc2217://" + closedPort +
             ": connection refused (nothing serves " + closedPort + ")\n"},
        {{"tcp://no-such-host.invalid:2217"},
         "vexlor-cli: Cannot open serial port COM1!\nvexlor-cli: "
         "tcp://no-such-host.invalid:2217: host not found ("},
        {{local.devicePath(), "rfc2217://" + closedPort},
         "vexlor-cli: Cannot open serial port COM2 for data thruput!\nvexlor-cli: rfc2217://" +
             closedPort + ": connection refused (nothing serves " + closedPort + ")\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ports.back());
        std::vector<std::string> args{"capture", "--port", c.ports[0]};
        if (c.ports.size() > 1) {
            args.insert(args.end(), {"--thru", c.ports[1]});
        }
        CliProcess cli(args);
        ASSERT_TRUE(cli.stderrHas(c.lines, kGenerousMs)) << cli.err();
        cli.signal(SIGTERM);
        cli.wait();
    }
}

// The ports listing tries a remote COM port's server and says in one phrase why it cannot be used.
TEST(CliRemote, ThePortsListingSaysWhyARemotePortCannotBeOpened) {
    const std::string closedPort = "127.0.0.1:" + std::to_string(freeLoopbackPort());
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
