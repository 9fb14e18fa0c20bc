// A real Modbus RTU master and slave (Debian's pymodbus) talking through "vexlor-cli capture
// --thru" over two pty pairs (socat), then the capture decoded: every transaction paired and ok,
// and the one request damaged on the way the one bad-CRC frame. Skipped, with a message, only
// when the peers are not installed (scripts/install-deps.sh installs them).

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test_files.h"
#include "support/cli_process.h"

namespace vexlor::cli {
namespace {

bool peersInstalled() {
    return std::system("command -v socat >/dev/null 2>&1 && /usr/bin/python3 -c 'import "
                       "pymodbus.client, serial' >/dev/null 2>&1") == 0;
}

// The command's standard output and standard error together, and its exit status.
std::string run(const std::string &command, int &status) {
    std::string output;
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    status = ::pclose(pipe);
    return output;
}

std::string field(const std::string &object, const std::string &name) {
    const std::string key = "\"" + name + "\":";
    const auto at = object.find(key);
    if (at == std::string::npos) {
        return "(none)";
    }
    const auto from = at + key.size();
    return object.substr(from, object.find_first_of(",}", from) - from);
}

TEST(CliModbusPeers, EveryTransactionIsPairedAndOkAndTheDamagedRequestIsTheOneBadFrame) {
    if (!peersInstalled()) {
        GTEST_SKIP() << "socat or pymodbus is not installed: no round trip with a real Modbus "
                        "master and slave (apt-get install socat python3-pymodbus)";
    }
    test::ScratchDir dir;
    int status = 0;
    const std::string output =
        run("/usr/bin/python3 " VEXLOR_TEST_PEERS_DIR "/modbus_round_trip.py '" + test::cliPath() +
                "' '" + dir.file("") + "'",
            status);
    ASSERT_EQ(status, 0) << output;
    constexpr int kTransactions = 11;
    ASSERT_NE(output.find("transactions " + std::to_string(kTransactions)), std::string::npos)
        << output;

    std::string out;
    std::string err;
    EXPECT_EQ(test::runCli({"decode", dir.file("modbus.VEX"), "--protocol", "modbus-rtu", "--json"},
                           &out, &err),
              1)
        << err; // the damaged request
    std::vector<std::string> frames;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        frames.push_back(line);
    }
    ASSERT_EQ(frames.size(), 2u * kTransactions + 1) << out;
    for (int t = 0; t < kTransactions; ++t) {
        SCOPED_TRACE("transaction " + std::to_string(t));
        const std::string &request = frames[2 * static_cast<std::size_t>(t)];
        const std::string &response = frames[2 * static_cast<std::size_t>(t) + 1];
        EXPECT_EQ(field(request, "verdict"), "\"ok\"") << request;
        EXPECT_EQ(field(request, "role"), "\"request\"") << request;
        EXPECT_EQ(field(request, "direction"), "\"rx\"") << request; // from the master's side
        EXPECT_EQ(field(request, "peer"), std::to_string(2 * t + 1)) << request;
        EXPECT_EQ(field(response, "verdict"), "\"ok\"") << response;
        EXPECT_EQ(field(response, "role"), "\"response\"") << response;
        EXPECT_EQ(field(response, "peer"), std::to_string(2 * t)) << response;
        EXPECT_EQ(field(response, "unanswered"), "false") << response;
    }
    EXPECT_EQ(field(frames.back(), "verdict"), "\"bad checksum\"") << frames.back();

    std::string bad;
    EXPECT_EQ(
        test::runCli(
            {"decode", dir.file("modbus.VEX"), "--protocol", "modbus-rtu", "--only", "bad"}, &bad),
        1);
    EXPECT_EQ(std::count(bad.begin(), bad.end(), '\n'), 1) << bad;
    EXPECT_NE(bad.find("Slave 17: Read Holding Registers 0, 3 registers | bad checksum"),
              std::string::npos)
        << bad;
}

} // namespace
} // namespace vexlor::cli
