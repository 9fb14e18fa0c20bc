// The pieces of a capture that are not the engine: the port plan, the terminal's session view
// and the live dump.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/live_dump.h"
#include "cli/port_plan.h"
#include "cli/terminal_view.h"
#include "support/pty_pair.h"

namespace vexlor::cli {
namespace {

PortArg com(int n) {
    return {n, {}};
}
PortArg device(const std::string &path) {
    return {0, path};
}

TEST(PortPlan, ComNumbersStandAsTheyAre) {
    const PortPlan plan = planPorts(com(3), com(5));
    EXPECT_EQ(plan.portNumber, 3);
    EXPECT_EQ(plan.thruNumber, 5);
    EXPECT_TRUE(plan.devices.empty());
    EXPECT_TRUE(plan.notes.empty());
    EXPECT_EQ(planPorts(com(4), std::nullopt).thruNumber, 0);
}

TEST(PortPlan, DevicePathsTakeTheirMappedNumberOrTheLowestFreeOne) {
    test::ScopedComMapping mapped(6, "/dev/mapped-six");
    // Mapped: the number the environment gives it, no note.
    PortPlan plan = planPorts(device("/dev/mapped-six"), std::nullopt);
    EXPECT_EQ(plan.portNumber, 6);
    EXPECT_TRUE(plan.devices.empty());
    // Unmapped: the lowest number the other port does not use, announced.
    plan = planPorts(device("/dev/a"), com(1));
    EXPECT_EQ(plan.portNumber, 2);
    EXPECT_EQ(plan.thruNumber, 1);
    EXPECT_EQ(plan.devices.at(2), "/dev/a");
    ASSERT_EQ(plan.notes.size(), 1U);
    EXPECT_EQ(plan.notes[0], "/dev/a is COM2 for this capture");
    plan = planPorts(device("/dev/a"), device("/dev/b"));
    EXPECT_EQ(plan.portNumber, 1);
    EXPECT_EQ(plan.thruNumber, 2);
    // The same device twice is the same port, so the session refuses it as a thru port.
    plan = planPorts(device("/dev/a"), device("/dev/a"));
    EXPECT_EQ(plan.portNumber, plan.thruNumber);
}

TEST(PortPlan, OpenerReachesThePlannedDeviceAndLeavesOtherNumbersAlone) {
    test::PtyPair pty;
    test::ScopedComMapping elsewhere(1, "/dev/does-not-exist-1");
    const PortPlan plan = planPorts(device(pty.devicePath()), std::nullopt);
    ASSERT_EQ(plan.portNumber, 1);
    const PortOpener opener = planOpener(plan);
    int error = 0;
    EXPECT_NE(opener(1, error), nullptr) << error;
    test::ScopedComMapping missing(2, "/dev/does-not-exist-2");
    EXPECT_EQ(opener(2, error), nullptr);
    EXPECT_EQ(error, ENOENT);
}

TEST(TerminalView, QuestionIsAnsweredByPolicyOrFromInput) {
    const struct {
        QuestionAnswer policy;
        const char *input;
        bool yes;
    } cases[] = {{QuestionAnswer::Yes, "", true},     {QuestionAnswer::No, "y\n", false},
                 {QuestionAnswer::Ask, "y\n", true},  {QuestionAnswer::Ask, "yes\n", true},
                 {QuestionAnswer::Ask, "n\n", false}, {QuestionAnswer::Ask, "\n", false},
                 {QuestionAnswer::Ask, "", false}};
    for (const auto &c : cases) {
        std::ostringstream err;
        std::istringstream in(c.input);
        PortSelection selection;
        TerminalView view(err, in, c.policy, selection);
        EXPECT_EQ(view.askYesNo("Ignore this error?"), c.yes) << c.input;
        EXPECT_NE(err.str().find("vexlor-cli: Ignore this error?"), std::string::npos);
    }
}

TEST(TerminalView, MessagesAndPanelsGoToTheErrorStreamAndADroppedThruPortIsForgotten) {
    std::ostringstream err;
    std::istringstream in;
    PortSelection selection;
    selection.thru = 4;
    TerminalView view(err, in, QuestionAnswer::No, selection);
    view.showError("Cannot open serial port COM4 for data thruput!");
    view.selectThruInactive();
    view.setPanelText(0, "COM1:115200,8N1");
    view.setPanelText(1, "Data thruput disabled");
    EXPECT_EQ(selection.thru, 0);
    EXPECT_EQ(view.errorsShown(), 1);
    EXPECT_EQ(err.str(), "vexlor-cli: Cannot open serial port COM4 for data thruput!\n"
                         "vexlor-cli: port: COM1:115200,8N1\n"
                         "vexlor-cli: thru: Data thruput disabled\n");
}

TEST(LiveDump, PrintsOnlyNewEntriesAsRunsOfOneDirection) {
    std::vector<std::uint8_t> log;
    auto add = [&log](std::uint8_t tag, std::uint8_t byte) {
        log.push_back(tag);
        log.push_back(byte);
    };
    add(LogIn, 0x41);
    add(LogIn, 0x0D);
    add(LogOut, 0xFF);
    std::ostringstream out;
    LiveDump dump(out);
    dump.print({log.data(), static_cast<std::int32_t>(log.size())});
    EXPECT_EQ(out.str(), "<<< 41 0D\n>>> FF\n");
    for (int i = 0; i < 18; ++i) {
        add(LogOut, static_cast<std::uint8_t>(i));
    }
    out.str("");
    dump.print({log.data(), static_cast<std::int32_t>(log.size())});
    EXPECT_EQ(out.str(), ">>> 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n>>> 10 11\n");
    out.str("");
    dump.print({log.data(), static_cast<std::int32_t>(log.size())});
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(dump.entriesPrinted(), 21);
}

} // namespace
} // namespace vexlor::cli
