// vexlor-cli capture, the parts that only POSIX has: every terminating signal ends a capture
// as the stop request does, ports named by the by-id links of a device tree, and the demo on
// its pseudo-terminals. Run as the built program over pseudo-terminal pairs (COM3 the device,
// COM4 its host).

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "cli_capture_util.h"
#include "sessionfile/stamp_trailer.h"
#include "support/cli_process.h"
#include "support/fake_device_tree.h"
#include "support/program_under_test.h"
#include "support/pty_pair.h"

namespace vexlor::test {
namespace {

TEST_F(CliCapture, SigintDuringCaptureStillWritesTheCompleteFile) {
    const std::string vex = dir.file("int.VEX");
    CliProcess cli({"capture", "--port", "COM3", "--save", vex, "--dump"});
    ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
    EXPECT_NE(cli.err().find("port: COM3:115200,8N1"), std::string::npos) << cli.err();
    std::vector<std::uint8_t> sent(300);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<std::uint8_t>(i * 7);
    }
    device.send(sent);
    // --dump shows when all 300 bytes are in the log.
    ASSERT_TRUE(cli.readUntil(
        [](const std::string &out, const std::string &) { return parseDump(out).size() == 600; },
        kGenerousMs))
        << cli.out();

    cli.signal(SIGINT);
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    EXPECT_NE(cli.err().find("stopping on SIGINT"), std::string::npos);
    const Loaded loaded = load(vex);
    EXPECT_EQ(loaded.result.storedLength, 600);
    EXPECT_EQ(readStampTrailer(vex, 600).status, TrailerStatus::Ok); // and nothing else after it
    EXPECT_EQ(loaded.bytes(true), std::string(sent.begin(), sent.end()));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"int.VEX"}); // no temporary file left
}

// A closed terminal, an SSH drop, a quit key or a user's own signal: each ends the capture as
// Ctrl+C does, with every captured byte in the file.
TEST_F(CliCapture, EveryTerminatingSignalEndsTheCaptureAndWritesTheFile) {
    const struct {
        int number;
        const char *name;
    } cases[] = {{SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"},
                 {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGRTMIN, "SIGRTMIN+0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string vex = dir.file(std::string(c.name) + ".VEX");
        CliProcess cli({"capture", "--port", "COM3", "--save", vex, "--dump"});
        ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
        const std::string sent = std::string("before ") + c.name;
        device.send(sent);
        ASSERT_TRUE(cli.readUntil(
            [&sent](const std::string &out, const std::string &) {
                return parseDump(out).size() == 2 * sent.size();
            },
            kGenerousMs))
            << cli.out();

        cli.signal(c.number);
        ASSERT_EQ(cli.wait(), 0) << cli.err();
        EXPECT_NE(cli.err().find(std::string("stopping on ") + c.name), std::string::npos)
            << cli.err();
        EXPECT_EQ(load(vex).bytes(true), sent);
    }
}

TEST_F(CliCapture, PortsCanBeNamedAsThePortsCommandListsThem) {
    test::FakeDeviceTree tree;
    test::ScopedDiscoveryRoots roots(tree);
    const std::string byId = tree.devRoot() + "/serial/by-id/usb-Test_Adapter_0001-if00";
    std::filesystem::create_directories(tree.devRoot() + "/serial/by-id");
    std::filesystem::create_symlink(device.devicePath(), byId);
    std::string err;
    const std::string vex = dir.file("x.VEX");

    EXPECT_EQ(runCli({"capture", "--port", "usb-Test_Adapter_0001-if00", "--save", vex,
                      "--duration", "0.2"},
                     nullptr, &err),
              0)
        << err;
    // The link names the device COM3 maps to: it is COM3, not a new number.
    EXPECT_EQ(err.find(" for this capture"), std::string::npos) << err;
    EXPECT_EQ(load(vex).result.settings.portIndex, 2);

    const struct {
        std::vector<std::string> ports;
        const char *message;
    } refused[] = {
        {{"--port", "usb-Nothing-if00"}, "'usb-Nothing-if00' is neither COM1..COM8"},
        {{"--port", "COM3", "--thru", "ttyUSB0"}, "'ttyUSB0' is neither COM1..COM8"},
        {{"--port", "COM2"}, "COM2 has no device"},
    };
    for (const auto &c : refused) {
        std::vector<std::string> args{"capture", "--save", vex, "--duration", "0.2"};
        args.insert(args.end(), c.ports.begin(), c.ports.end());
        EXPECT_EQ(runCli(args, nullptr, &err), 1) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(err.find("port: COM"), std::string::npos) << "a port was opened: " << err;
    }
}

// A virtual thru port made headless: its path is told at start, the program under test talks
// to the device through it, and its link goes with the capture on the stop signals, while one
// left by a killed capture is replaced by the next.
TEST_F(CliCapture, VirtualThruPortForTheProgramUnderTest) {
    const std::string path = dir.file("vexlor-com4");
    // The killed capture leaves its link, and the next capture takes it over.
    for (int stop : {SIGKILL, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(stop);
        CliProcess cli({"capture", "--port", "COM3", "--thru", "pty:" + path, "--dump"});
        ASSERT_TRUE(cli.stderrHas("the program under test opens " + path, kGenerousMs))
            << cli.err();
        ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
        {
            ProgramUnderTest program(path);
            ASSERT_TRUE(program.opened());
            ASSERT_TRUE(program.setLine(B57600, CSTOPB));
            ASSERT_TRUE(program.write("ping"));
            EXPECT_EQ(device.receive(4, kGenerousMs),
                      std::vector<std::uint8_t>({'p', 'i', 'n', 'g'}));
            device.send("pong");
            EXPECT_EQ(program.read(4), "pong");
        }
        EXPECT_TRUE(cli.stderrHas("settings 57600 8N2", kGenerousMs)) << cli.err();
        ASSERT_TRUE(cli.readUntil(
            [](const std::string &out, const std::string &) { return parseDump(out).size() == 16; },
            kGenerousMs))
            << cli.out();

        std::error_code error;
        if (stop == SIGKILL) {
            cli.kill();
            cli.wait();
            EXPECT_TRUE(std::filesystem::is_symlink(path, error));
            continue;
        }
        cli.signal(stop);
        ASSERT_EQ(cli.wait(), 0) << cli.err();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path, error)));
    }
}

TEST(CliDemo, CaptureShowsTrafficInBothDirections) {
    CliProcess cli({"capture", "--demo", "--dump"});
    const bool both = cli.readUntil(
        [](const std::string &out, const std::string &) {
            return out.find("<<< ") != std::string::npos && out.find(">>> ") != std::string::npos;
        },
        kGenerousMs);
    cli.signal(SIGTERM);
    EXPECT_EQ(cli.wait(), 0) << cli.err();
    EXPECT_TRUE(both) << "stdout:\n" << cli.out() << "\nstderr:\n" << cli.err();
    EXPECT_NE(cli.err().find("Demo: COM1 = simulated device"), std::string::npos);
    EXPECT_NE(cli.err().find("thru: COM2:115200,8N1"), std::string::npos) << cli.err();
}

// Our outputs as --dtr and --rts set them at the open are the first line events, printed by
// --dump and stored; the thru port takes the same settings. Mirroring between two ports that
// have no modem lines (pseudo-terminals) says once for each that it is one-way.
TEST_F(CliCapture, TheOutputsSetAtTheOpenAreLineEventsAndMirroringSaysWhatItCannot) {
    const std::string vex = dir.file("lines.VEX");
    std::string out;
    std::string err;
    ASSERT_EQ(runCli({"capture", "--port", "COM3", "--thru", "COM4", "--dtr", "on", "--rts", "off",
                      "--mirror-lines", "--duration", "0.3", "--save", vex, "--dump"},
                     &out, &err),
              0)
        << err;
    EXPECT_EQ(out, "— DTR on —\n— RTS off —\n"
                   "— thru: DTR on —\n— thru: RTS off —\n");
    for (const char *port : {"COM3", "COM4"}) {
        const std::string notice = std::string(port) + " (";
        const auto at = err.find(notice);
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_NE(err.find("cannot set its DTR/RTS: mirroring the lines is one-way", at),
                  std::string::npos)
            << err;
    }
    // Once each, not once per pass.
    int notices = 0;
    for (auto at = err.find("one-way"); at != std::string::npos; at = err.find("one-way", at + 1)) {
        ++notices;
    }
    EXPECT_EQ(notices, 2) << err;
    std::string info;
    ASSERT_EQ(runCli({"info", vex}, &info, &err), 0) << err;
    EXPECT_NE(info.find("Line events:  4\n"
                        "  Monitored:  DTR on 1, RTS off 1\n"
                        "  Thru:       DTR on 1, RTS off 1\n"),
              std::string::npos)
        << info;
}

} // namespace
} // namespace vexlor::test
