// vexlor-cli capture whose thru port holds it off mid-forward because the host stops reading: a
// stop signal must end the capture at once all the same: what cannot be delivered neither holds
// up the close of the ports nor the writing of the file. Run as the built program over
// pseudo-terminal pairs (COM3 the device, COM4 its host). A host that holds the port off with
// XOFF is in cli_held_off_test.cpp, which runs under Wine too.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "capture/capture_log.h"
#include "cli/growing_save.h"
#include "cli_durable_util.h"
#include "sessionfile/session_file.h"
#include "support/cli_process.h"
#include "support/pty_pair.h"

namespace vexlor::test {
namespace {

TEST(CliHeldOff, AThruPortWhoseHostStopsReadingEndsAtOnceOnAStopSignal) {
    const std::string sent = heldOffBurst();
    PtyPair device;
    PtyPair host; // never read here
    ScopedComMapping com3{3, device.devicePath()};
    ScopedComMapping com4{4, host.devicePath()};
    ScratchDir dir;
    const std::string vex = dir.file("held.VEX");
    CliProcess cli(
        {"capture", "--port", "COM3", "--thru", "COM4", "--handshake", "none", "--save", vex});
    ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();

    // All of it captured (the session file on the disk says so) while most of it waits to be
    // forwarded.
    device.send(sent);
    ASSERT_TRUE(waitForContent(cli::partialPathFor(vex), sent)) << cli.err();

    cli.signal(SIGINT);
    ASSERT_EQ(cli.wait(kGenerousMs), 0) << cli.err();
    EXPECT_NE(cli.err().find("stopping on SIGINT"), std::string::npos) << cli.err();
    EXPECT_EQ(bytesLogged(vex, LogIn), sent);
    EXPECT_EQ(bytesLogged(vex, LogOut), "");
    EXPECT_FALSE(std::filesystem::exists(cli::partialPathFor(vex)));
}

} // namespace
} // namespace vexlor::test
