// vexlor-cli with a port on "another machine": ser2net on 127.0.0.1 serving one of our
// pseudo-terminals, forwarded through a local pseudo-terminal as the thru port.

#include <gtest/gtest.h>

#include <csignal>

#include "support/cli_process.h"
#include "support/pty_pair.h"
#include "support/ser2net_server.h"

namespace vexlor::test {
namespace {

// Each test puts ser2net in front of a pseudo-terminal, points a capture at it and waits for the
// "capturing" line on stderr before going on. It then ends the program with SIGTERM and expects
// exit code 0. One test passes bytes both ways through a thru port, the other only checks the
// notice given for raw TCP. Where ser2net cannot be started, the tests skip instead of failing.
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

    // 0xFF is telnet's escape byte and travels doubled in a telnet stream, so both directions
    // carry one to show that it arrives single.
    const std::vector<std::uint8_t> fromDevice{'O', 'K', 0xFF, '\r', '\n'};
    const std::vector<std::uint8_t> fromHost{0xFF, 0x00, 'A', 'T', '\r'};
    device.send(fromDevice);
    EXPECT_EQ(host.receive(fromDevice.size(), kGenerousMs), fromDevice);
    host.send(fromHost);
    EXPECT_EQ(device.receive(fromHost.size(), kGenerousMs), fromHost);

    cli.signal(SIGTERM);
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    // One entry per byte: 5 from the device and 5 from the host.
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

} // namespace
} // namespace vexlor::test
