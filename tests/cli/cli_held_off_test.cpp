// vexlor-cli capture whose thru port the host holds off with XOFF (xon-xoff handshake) while the
// device sends far more than the line takes: the user's stop request must end the capture at
// once all the same. What cannot be delivered neither holds up the close of the ports (a send in
// flight to the held-off port is called back) nor the writing of the file. Run as the built
// program over pseudo-terminal pairs (COM3 the device, COM4 its host; the Wine session's COM
// pairs on Windows). A host that merely stops reading is in cli_held_off_posix_test.cpp: under
// Wine the session's relay keeps taking bytes.

#include <gtest/gtest.h>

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

constexpr char kXoff = 0x13;

TEST(CliHeldOff, AThruPortHeldOffByXoffEndsAtOnceOnAStopRequest) {
    const std::string sent = heldOffBurst();
    PtyPair device;
    PtyPair host; // never read here
    ScopedComMapping com3{3, device.devicePath()};
    ScopedComMapping com4{4, host.devicePath()};
    ScratchDir dir;
    const std::string vex = dir.file("held.VEX");
    CliProcess cli(
        {"capture", "--port", "COM3", "--thru", "COM4", "--handshake", "xon-xoff", "--save", vex});
    ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
    // The byte behind the XOFF reaches the device once the thru port has taken the XOFF.
    host.send(std::string{kXoff, 'M'});
    ASSERT_EQ(device.receive(1, kGenerousMs), (std::vector<std::uint8_t>{'M'}));

    // All of it captured (the session file on the disk says so) while most of it waits to be
    // forwarded.
    device.send(sent);
    ASSERT_TRUE(waitForContent(cli::partialPathFor(vex), sent)) << cli.err();

    cli.requestStop();
    ASSERT_EQ(cli.wait(kGenerousMs), 0) << cli.err();
    EXPECT_NE(cli.err().find("stopping on " + CliProcess::stopRequestName()), std::string::npos)
        << cli.err();
    EXPECT_EQ(bytesLogged(vex, LogIn), sent);
    EXPECT_EQ(bytesLogged(vex, LogOut), "M");
    EXPECT_FALSE(std::filesystem::exists(cli::partialPathFor(vex)));
}

} // namespace
} // namespace vexlor::test
