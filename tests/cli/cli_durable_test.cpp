// vexlor-cli capture when things go wrong around it: the process killed mid-capture, or ended
// while its session file grows. Run as the built program over pseudo-terminal pairs (the Wine
// session's COM pairs on Windows).

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "cli/growing_save.h"
#include "cli_durable_util.h"
#include "support/cli_process.h"

namespace vexlor::test {
namespace {

TEST_F(CliDurable, AKilledCaptureLeavesAPartialFileWithEverythingUpToTheLastUpdate) {
    const std::string vex = dir.file("killed.VEX");
    const std::string partial = dir.file("killed.partial.VEX");
    EXPECT_EQ(cli::partialPathFor(vex), partial);
    CliProcess cli({"capture", "--port", "COM3", "--save", vex});
    ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
    // Valid from the start: a header and an empty log.
    EXPECT_EQ(receivedIn(partial), std::string());

    const std::string first = pattern(3000, 1);
    const std::string second = pattern(5000, 2);
    device.send(first);
    ASSERT_TRUE(waitForContent(partial, first)) << cli.err();
    device.send(second);
    ASSERT_TRUE(waitForContent(partial, first + second)) << cli.err();

    cli.kill();
    EXPECT_EQ(cli.wait(), -1);
    EXPECT_EQ(receivedIn(partial), first + second);
    EXPECT_FALSE(exists(vex));
}

TEST_F(CliDurable, ANormalEndRenamesThePartialFile) {
    const std::string vex = dir.file("whole.VEX");
    CliProcess cli({"capture", "--port", "COM3", "--save", vex});
    ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
    const std::string bytes = pattern(1000, 3);
    device.send(bytes);
    ASSERT_TRUE(waitForContent(cli::partialPathFor(vex), bytes)) << cli.err();
    cli.requestStop();
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    EXPECT_EQ(receivedIn(vex), bytes);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"whole.VEX"});
}

} // namespace
} // namespace vexlor::test
