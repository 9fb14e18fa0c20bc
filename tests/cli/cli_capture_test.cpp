// vexlor-cli capture, run as the built program over pseudo-terminal pairs that stand for a
// device (COM3) and its host (COM4). What it saves and exports is compared with what the core's
// writers, which the window uses too, make of the same log and settings.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "capture/capture_log.h"
#include "cli_capture_util.h"
#include "cli_test_files.h"
#include "sessionfile/line_trailer.h"
#include "sessionfile/log_export.h"
#include "sessionfile/session_file.h"
#include "sessionfile/stamp_trailer.h"
#include "support/cli_process.h"
#include "support/pty_pair.h"

namespace vexlor::test {
namespace {

TEST_F(CliCapture, BothWaysThroughThruPortThenSaveExportAndInfoMatchTheCoreWriters) {
    const std::string vex = dir.file("both.VEX");
    const std::string txt = dir.file("both.TXT");
    CliProcess cli({"capture", "--port", "COM3", "--thru", "COM4", "--baud", "9600", "--data", "7",
                    "--parity", "even", "--format", "dec", "--save", vex, "--export", txt,
                    "--dump"});
    // "capturing" comes after the purge of the open: bytes sent from here on are recorded.
    ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
    EXPECT_NE(cli.err().find("thru: COM4:9600,7E1"), std::string::npos) << cli.err();

    const std::string fromDevice = "HELLO\r\n";
    const std::vector<std::uint8_t> fromHost{0x00, 0x80, 0xFF, 'W'};
    device.send(fromDevice);
    const auto atHost = host.receive(fromDevice.size(), kGenerousMs);
    EXPECT_EQ(std::string(atHost.begin(), atHost.end()), fromDevice);
    host.send(fromHost);
    EXPECT_EQ(device.receive(fromHost.size(), kGenerousMs), fromHost);

    // Forwarded bytes were logged before they were forwarded: the log is complete now.
    cli.requestStop();
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    EXPECT_NE(cli.err().find("stopping on " + CliProcess::stopRequestName()), std::string::npos);
    EXPECT_NE(cli.err().find("captured 11 entries (7 received, 4 transmitted)"), std::string::npos)
        << cli.err();

    const Loaded loaded = load(vex);
    EXPECT_EQ(loaded.bytes(true), fromDevice);
    EXPECT_EQ(loaded.bytes(false), std::string(fromHost.begin(), fromHost.end()));
    const LogView log = loaded.log();
    // --dump printed exactly the log, live.
    EXPECT_EQ(parseDump(cli.out()), std::vector<std::uint8_t>(log.data, log.data + log.length));

    // The session file is byte for byte what the core writer makes of the settings a window
    // shows for these options, this log and its times.
    SessionSettings settings;
    settings.portIndex = 2; // COM3
    settings.baudIndex = 4; // "9600 Baud"
    settings.dataBitsIndex = 1;
    settings.parityIndex = 1;
    settings.handshakeIndex = 0;
    settings.thruIndex = 4; // COM4
    settings.sendMode = SendMode::Hex;
    settings.cellFormat = CellFormat::Dec;
    settings.showAscii = true;
    const TrailerDecode times = readStampTrailer(vex, log.length);
    ASSERT_EQ(times.status, TrailerStatus::Ok) << trailerProblemText(times.status);
    // Every entry has its time; the port was opened before the first and closed after the last.
    ASSERT_FALSE(times.trailer.stamps.empty());
    EXPECT_EQ(times.trailer.stamps.front().entry, 0);
    ASSERT_EQ(times.trailer.events.size(), 2U);
    EXPECT_EQ(times.trailer.events[0].kind, PortEvent::Opened);
    EXPECT_EQ(times.trailer.events[1].kind, PortEvent::Closed);
    EXPECT_EQ(times.trailer.events[1].entry, 11);
    EXPECT_GE(times.trailer.events[1].micros, times.trailer.stamps.back().micros);
    // Each port's first line events are the outputs the open set: DTR, then RTS.
    const std::string saved = readFile(vex);
    const std::size_t trailerAt = kSessionHeaderSize + static_cast<std::size_t>(log.length);
    ASSERT_GE(saved.size(), trailerAt);
    const LineDecode line =
        decodeLineTrailer(reinterpret_cast<const std::uint8_t *>(saved.data()) + trailerAt,
                          saved.size() - trailerAt, log.length);
    ASSERT_EQ(line.status, TrailerStatus::Ok) << trailerProblemText(line.status);
    ASSERT_EQ(line.events.size(), 4U);
    for (std::size_t i = 0; i < line.events.size(); ++i) {
        EXPECT_EQ(line.events[i].role, i < 2 ? PortRole::Monitored : PortRole::Thru);
        EXPECT_EQ(lineSignalOf(line.events[i].kind),
                  i % 2 == 0 ? LineSignal::Dtr : LineSignal::Rts);
        EXPECT_EQ(line.events[i].entry, 0);
    }
    const TrailerSection sections[] = {timesSection(times.trailer), lineSection(line.events)};
    const std::string expectedVex = dir.file("expected.VEX");
    ASSERT_TRUE(
        saveSession(expectedVex, settings, log, encodeSessionTrailer(sections, log.length)).ok());
    EXPECT_TRUE(sameBytes(readFile(vex), readFile(expectedVex)));

    // The export: the core's text for the same log and display format; only the moment in its
    // first line may differ.
    ExportSettings shown{CellFormat::Dec, true, "", ""};
    const std::string expectedText = logExportText(log, shown);
    const std::string exported = readFile(txt);
    EXPECT_EQ(exported.rfind("Vexlor 2000 Logged Data, exported on ", 0), 0U);
    EXPECT_EQ(afterFirstLine(exported), afterFirstLine(expectedText));

    // export: by default the file's display format, to standard output.
    std::string out;
    std::string err;
    ASSERT_EQ(runCli({"export", vex}, &out, &err), 0) << err;
    EXPECT_EQ(afterFirstLine(out), afterFirstLine(expectedText));
    // export with another format to a file.
    const std::string binary = dir.file("bin.TXT");
    ASSERT_EQ(runCli({"export", vex, "--format", "bin", "--no-ascii", "-o", binary}, &out, &err), 0)
        << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(afterFirstLine(readFile(binary)),
              afterFirstLine(logExportText(log, {CellFormat::Bin, false, "", ""})));

    // info: the selectors' texts and the counts, then the times (checked with a file of known
    // times in cli_files_test).
    ASSERT_EQ(runCli({"info", vex}, &out, &err), 0) << err;
    const auto timesAt = out.find("Start:        ");
    ASSERT_NE(timesAt, std::string::npos) << out;
    EXPECT_NE(out.find("Events:       2\n", timesAt), std::string::npos) << out;
    out.resize(timesAt);
    EXPECT_EQ(out, "File:         " + vex +
                       "\n"
                       "Port:         COM3\n"
                       "Baud:         9600 Baud\n"
                       "Data bits:    7 data bit\n"
                       "Parity:       even parity\n"
                       "Handshake:    no handshake\n"
                       "Data thru:    COM4\n"
                       "Send mode:    Hex\n"
                       "Cell format:  Decimal\n"
                       "Show ASCII:   on\n"
                       "Log length:   22 bytes, 11 entries\n"
                       "Received:     7 entries (<<<)\n"
                       "Transmitted:  4 entries (>>>)\n");
    EXPECT_EQ(err, "");
}

TEST_F(CliCapture, DurationEndsAQuietCaptureWithAnEmptyButCompleteSessionAndExport) {
    const std::string vex = dir.file("quiet.VEX");
    const std::string txt = dir.file("quiet.TXT");
    std::string err;
    ASSERT_EQ(runCli({"capture", "--port", "COM3", "--duration", "0.3", "--save", vex, "--export",
                      txt, "--no-ascii", "--format", "bin", "--handshake", "xon-xoff"},
                     nullptr, &err),
              0)
        << err;
    // No entries; only the times of the port's open and close follow the header.
    const TrailerDecode times = readStampTrailer(vex, 0);
    ASSERT_EQ(times.status, TrailerStatus::Ok);
    EXPECT_TRUE(times.trailer.stamps.empty());
    EXPECT_EQ(times.trailer.events.size(), 2U);
    const Loaded loaded = load(vex);
    EXPECT_EQ(loaded.result.storedLength, 0);
    EXPECT_EQ(loaded.result.settings.handshakeIndex, 3);
    EXPECT_EQ(loaded.result.settings.cellFormat, CellFormat::Bin);
    EXPECT_FALSE(loaded.result.settings.showAscii);
    const std::string text = readFile(txt);
    EXPECT_EQ(afterFirstLine(text),
              "Note: \"<<<\" signals incoming data, \">>>\" signals outgoing data\r\n\r\n");
}

TEST_F(CliCapture, PortFailuresGiveTheWindowsMessages) {
    ScopedComMapping missing5(5, dir.file("no-such-device"));
    ScopedComMapping missing6(6, dir.file("no-such-device-either"));
    std::string err;
    const std::string vex = dir.file("x.VEX");

    // The monitored port: the capture does not start and writes nothing.
    EXPECT_EQ(
        runCli({"capture", "--port", "COM5", "--save", vex, "--duration", "1"}, nullptr, &err), 1);
    EXPECT_NE(err.find("vexlor-cli: Cannot open serial port COM5!"), std::string::npos) << err;
    EXPECT_FALSE(exists(vex));

    // A device path stands for a COM number, and its failure says so.
    EXPECT_EQ(runCli({"capture", "--port", dir.file("gone"), "--duration", "1"}, nullptr, &err), 1);
    EXPECT_NE(err.find(dir.file("gone") + " is COM1 for this capture"), std::string::npos) << err;
    EXPECT_NE(err.find("Cannot open serial port COM1!"), std::string::npos) << err;

    // The thru port: nothing is captured without it (a capture that silently forwards nothing
    // would be worse), and nothing is written.
    EXPECT_EQ(
        runCli({"capture", "--port", "COM3", "--thru", "COM6", "--save", vex, "--duration", "0.2"},
               nullptr, &err),
        1)
        << err;
    EXPECT_NE(err.find("Cannot open serial port COM6 for data thruput!"), std::string::npos);
    EXPECT_EQ(err.find("capturing"), std::string::npos) << err;
    EXPECT_FALSE(exists(vex));

#ifndef _WIN32
    // The thru port equal to the monitored one, here through a symbolic link: refused as the
    // thru selector refuses it, before anything is captured. (Windows names its ports itself:
    // no link stands for one.)
    const std::string link = dir.file("link-to-com3");
    std::filesystem::create_symlink(device.devicePath(), link);
    EXPECT_EQ(
        runCli({"capture", "--port", "COM3", "--thru", link, "--save", vex, "--duration", "0.2"},
               nullptr, &err),
        1)
        << err;
    EXPECT_NE(err.find("Cannot thruput data to same port (COM3)!"), std::string::npos) << err;
    EXPECT_FALSE(exists(vex));
#endif
}

TEST_F(CliCapture, UnwritableTargetsAreRefusedBeforeCapturing) {
    std::string err;
    const std::string inMissingFolder = dir.file("missing/x.VEX");
    EXPECT_EQ(runCli({"capture", "--port", "COM3", "--save", inMissingFolder}, nullptr, &err), 1);
    EXPECT_NE(err.find("Error creating file \"" + inMissingFolder + "\"!"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("port: COM3"), std::string::npos) << "the port was opened: " << err;

    EXPECT_EQ(runCli({"capture", "--port", "COM3", "--export", dir.file("")}, nullptr, &err), 1);
    EXPECT_EQ(
        runCli({"capture", "--port", "COM3", "--save", dir.file("a"), "--export", dir.file("a")},
               nullptr, &err),
        1);
    EXPECT_NE(err.find("name the same file"), std::string::npos) << err;
    EXPECT_TRUE(dir.entries().empty());
}

TEST(CliProgram, BadCommandLinesExitWithCodeTwoAndAMessage) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"capture"}, {"capture", "--port", "COM1", "--baud", "300"}, {"info"}, {"frobnicate"}};
    for (const auto &args : cases) {
        std::string out;
        std::string err;
        EXPECT_EQ(runCli(args, &out, &err), 2) << err;
        EXPECT_EQ(err.rfind("vexlor-cli: ", 0), 0U) << err;
        EXPECT_EQ(out, "");
    }
    std::string out;
    EXPECT_EQ(runCli({"capture", "--help"}, &out), 0);
    EXPECT_EQ(out.rfind("Usage: vexlor-cli capture", 0), 0U);
}

} // namespace
} // namespace vexlor::test
