// vexlor-cli capture, what only the Windows build does: ports beyond COM9, named COMn or
// \\.\COMn as the system names them, and the demo, whose simulated ports are pseudo-terminals,
// refused with the reason before anything is opened.

#include <gtest/gtest.h>

#include "cli_capture_util.h"
#include "support/cli_process.h"

namespace vexlor::test {
namespace {

// The session's COM pairs in order of their first port; the last is COM10 with COM11 at its far
// end (scripts/wine/session.sh). Taken all, so that no other pair is in use meanwhile.
struct Com10 {
    PtyPair first;
    PtyPair second;
    PtyPair third;
    PtyPair line;
};

TEST(CliWindowsPorts, PortsBeyondComNineCaptureByEitherName) {
    Com10 pairs;
    ASSERT_EQ(pairs.line.devicePath(), "COM10") << "not the Wine session's fourth pair";
    for (const std::string name : {"COM10", "\\\\.\\COM10"}) {
        SCOPED_TRACE(name);
        CliProcess cli({"capture", "--port", name, "--dump"});
        ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
        const std::string sent("TEN\x00\xFF", 5);
        pairs.line.send(sent);
        ASSERT_TRUE(cli.readUntil(
            [&sent](const std::string &out, const std::string &) {
                return parseDump(out).size() == 2 * sent.size();
            },
            kGenerousMs))
            << cli.out();
        // Before the data, the dump may note the DTR and RTS the port was opened with (which Wine
        // reads back from a pty unreliably: PtyLineBlock); the data is the last row.
        const std::string row = "<<< 54 45 4E 00 FF\n";
        ASSERT_GE(cli.out().size(), row.size()) << cli.out();
        EXPECT_EQ(cli.out().substr(cli.out().size() - row.size()), row) << cli.out();
        cli.requestStop();
        ASSERT_EQ(cli.wait(), 0) << cli.err();
        EXPECT_NE(cli.err().find("captured 5 entries (5 received, 0 transmitted)"),
                  std::string::npos)
            << cli.err();
    }
}

TEST(CliDemo, IsUnavailableOnWindowsAndSaysWhy) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"capture", "--demo", "--duration", "0.2"},
          std::vector<std::string>{"ports", "--demo"}}) {
        std::string out;
        std::string err;
        EXPECT_EQ(runCli(args, &out, &err), 1) << args[0] << ": " << err;
        EXPECT_NE(err.find("vexlor-cli: Demo unavailable on this platform: the demo's simulated "
                           "ports need pseudo-terminals"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("port: COM"), std::string::npos) << "a port was opened: " << err;
        EXPECT_EQ(out, "");
    }
}

} // namespace
} // namespace vexlor::test
