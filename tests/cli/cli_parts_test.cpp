// The pieces of a capture that are not the engine: naming the ports, the terminal's session view
// and the live dump.

#include <gtest/gtest.h>

#include <sstream>

#include "capture/port_session.h"
#include "cli/capture_ports.h"
#include "cli/live_dump.h"
#include "cli/terminal_view.h"
#include "support/pty_pair.h"
#include "support/scoped_environment.h"

namespace vexlor::cli {
namespace {

PortArg com(int n) {
    return {n, {}};
}
PortArg device(const std::string &path) {
    return {0, path};
}

CaptureOptions capture(const PortArg &port, const std::optional<PortArg> &thru) {
    CaptureOptions o;
    o.port = port;
    o.thru = thru;
    return o;
}

// The ports as a command sees them: one look at the environment and the device tree now.
CapturePorts capturePortsOf(const CaptureOptions &options) {
    return cli::capturePortsOf(options, currentPorts(), discoveryRootsFromEnvironment());
}

TEST(CapturePorts, ComNumbersStandAsTheyAre) {
    test::ScopedComMapping three(3, "/dev/three");
    test::ScopedComMapping five(5, "/dev/five"); // a COM number names a port only with a device
    const CapturePorts ports = capturePortsOf(capture(com(3), com(5)));
    EXPECT_EQ(ports.config.port, (PortRef{"COM3", "/dev/three"}));
    EXPECT_EQ(ports.config.thru.name, "COM5");
    EXPECT_TRUE(ports.notes.empty());
    EXPECT_TRUE(capturePortsOf(capture(com(4), std::nullopt)).config.thru.none());
}

TEST(CapturePorts, DevicePathsTakeTheirMappedNumberOrTheLowestFreeOne) {
    test::ScopedComMapping mapped(6, "/dev/mapped-six");
    test::ScopedComMapping one(1, "/dev/one");
    // Mapped: the number the environment gives it, no note.
    CapturePorts ports = capturePortsOf(capture(device("/dev/mapped-six"), std::nullopt));
    EXPECT_EQ(ports.config.port, (PortRef{"COM6", "/dev/mapped-six"}));
    EXPECT_TRUE(ports.notes.empty());
    // Unmapped: the lowest number the other port does not use, announced.
    ports = capturePortsOf(capture(device("/dev/a"), com(1)));
    EXPECT_EQ(ports.config.port, (PortRef{"COM2", "/dev/a"}));
    EXPECT_EQ(ports.config.thru.name, "COM1");
    ASSERT_EQ(ports.notes.size(), 1U);
    EXPECT_EQ(ports.notes[0], "/dev/a is COM2 for this capture");
    ports = capturePortsOf(capture(device("/dev/a"), device("/dev/b")));
    EXPECT_EQ(ports.config.port.name, "COM1");
    EXPECT_EQ(ports.config.thru, (PortRef{"COM2", "/dev/b"}));
    // The same device twice is the same port, so the session refuses it as a thru port.
    ports = capturePortsOf(capture(device("/dev/a"), device("/dev/a")));
    EXPECT_EQ(ports.config.port, ports.config.thru);
}

// Names are resolved against the one overview the command took, never a discovery of their
// own: here the environment and the device tree have no ports at all.
TEST(CapturePorts, EveryNameIsResolvedAgainstTheOverviewGiven) {
    PortOverview overview;
    overview.ports[2].device = "/dev/snap-three";
    overview.ports[5].device = "/dev/snap-six";
    const struct {
        PortArg port;
        std::optional<PortArg> thru;
        PortRef wantPort;
        PortRef wantThru;
        const char *error;
    } cases[] = {
        {com(3), std::nullopt, {"COM3", "/dev/snap-three"}, {}, ""},
        {device("/dev/snap-six"),
         com(3),
         {"COM6", "/dev/snap-six"},
         {"COM3", "/dev/snap-three"},
         ""},
        {device("/dev/other"), com(1), {}, {}, "COM1 has no device"},
        {com(3), com(4), {}, {}, "COM4 has no device"},
        // Typed as a device, "COM3" is a device's name (Windows' own COM3), never the overview's
        // COM3: the overview lists no such device.
        {device("COM3"), std::nullopt, {}, {}, "'COM3' is neither"},
        {com(3),
         device("/dev/snap-three"),
         {"COM3", "/dev/snap-three"},
         {"COM3", "/dev/snap-three"},
         ""},
    };
    for (const auto &c : cases) {
        const CapturePorts ports =
            cli::capturePortsOf(capture(c.port, c.thru), overview, discoveryRootsFromEnvironment());
        const std::string what = c.port.device + std::to_string(c.port.number);
        if (*c.error != '\0') {
            EXPECT_NE(ports.error.find(c.error), std::string::npos) << what << ": " << ports.error;
            continue;
        }
        EXPECT_EQ(ports.error, "") << what;
        EXPECT_EQ(ports.config.port, c.wantPort) << what;
        EXPECT_EQ(ports.config.thru, c.wantThru) << what;
        EXPECT_TRUE(ports.notes.empty()) << what;
    }
}

TEST(CapturePorts, TheLineOptionsComeThroughAndTheDeviceOpens) {
    test::PtyPair pty;
    test::ScopedComMapping elsewhere(1, "/dev/does-not-exist-1");
    CaptureOptions options = capture(device(pty.devicePath()), std::nullopt);
    options.line = {9600, 7, Parity::Even, Handshake::RtsCts};
    const PortConfig config = capturePortsOf(options).config;
    ASSERT_EQ(config.port.name, "COM1");
    EXPECT_EQ(config.baudRate, 9600u);
    EXPECT_EQ(config.dataBits, 7);
    EXPECT_EQ(config.parity, Parity::Even);
    EXPECT_EQ(config.handshake, Handshake::RtsCts);
    const PortOpener opener = defaultPortOpener();
    const OpenedPort opened = opener(config.port);
    EXPECT_NE(opened.port, nullptr) << opened.error.code;
    const OpenedPort missing = opener(PortRef{"COM2", "/dev/does-not-exist-2"});
    EXPECT_EQ(missing.port, nullptr);
    EXPECT_EQ(missing.error.code, ENOENT);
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
        PortConfig config;
        TerminalView view(err, in, c.policy, config);
        EXPECT_EQ(view.askYesNo("Ignore this error?"), c.yes) << c.input;
        EXPECT_NE(err.str().find("vexlor-cli: Ignore this error?"), std::string::npos);
    }
}

TEST(TerminalView, MessagesAndPanelsGoToTheErrorStreamAndADroppedThruPortIsForgotten) {
    std::ostringstream err;
    std::istringstream in;
    PortConfig config;
    config.thru = {"COM4", "/dev/ttyS3"};
    TerminalView view(err, in, QuestionAnswer::No, config);
    SessionResult opened;
    opened.errors = {"Cannot open serial port COM4 for data thruput!"};
    opened.port.kind = PortOutcome::Opened;
    opened.thru = {PortOutcome::Failed, {PortErrorKind::NotFound, 2}};
    opened.portStatus = "COM1:115200,8N1";
    opened.thruStatus = "Data thruput disabled";
    view.show(opened);
    EXPECT_TRUE(config.thru.none());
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

TEST(LiveDump, WithTimesEachLineShowsWhenItsBytesArrived) {
    std::vector<std::uint8_t> log;
    auto add = [&log](std::uint8_t tag, std::uint8_t byte) {
        log.push_back(tag);
        log.push_back(byte);
    };
    for (std::uint8_t i = 0; i < 18; ++i) {
        add(LogIn, i); // 0-17, in chunks at 0-9 and 10-17
    }
    add(LogOut, 0xAA); // 18, in the chunk of 10
    CaptureStamps stamps(100);
    stamps.setOrigin(1'700'000'000'000'000);
    stamps.noteAppend(0, 1'500'000);
    stamps.noteAppend(10, 3'600'000'000);

    std::ostringstream out;
    LiveDump dump(out, ExportTimes::Relative);
    // Entries 0-11 first: the chunk of 10 is cut short by what the view has.
    dump.print({log.data(), 24}, stamps.view());
    EXPECT_EQ(out.str(), "+00:00:01.500000 <<< 00 01 02 03 04 05 06 07 08 09\n"
                         "+01:00:00.000000 <<< 0A 0B\n");
    out.str("");
    dump.print({log.data(), static_cast<std::int32_t>(log.size())}, stamps.view());
    EXPECT_EQ(out.str(), "+01:00:00.000000 <<< 0C 0D 0E 0F 10 11\n"
                         "+01:00:00.000000 >>> AA\n");

    // Absolute: the local date and time (here UTC) of the same moments.
    const test::ScopedTimeZone utc{"UTC"};
    std::ostringstream absolute;
    LiveDump dated(absolute, ExportTimes::Absolute);
    dated.print({log.data(), 2}, stamps.view());
    EXPECT_EQ(absolute.str(), "2023-11-14 22:13:21.500000 <<< 00\n");
}

} // namespace
} // namespace vexlor::cli
