// vexlor-cli export, info and ports, called in-process: session files as saved, hostile session
// files, and the port listing.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/stat.h>

#include "cli/commands.h"
#include "cli_test_files.h"
#include "serialport/serial_port.h"
#include "sessionfile/log_export.h"
#include "sessionfile/session_file.h"
#include "support/fake_device_tree.h"
#include "support/pty_pair.h"

namespace vexlor::cli {
namespace {

using test::readFile;
using test::ScratchDir;
using test::writeFile;

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

CliRun run(const std::vector<std::string> &args) {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    Streams io{out, err, in, false};
    CliRun r;
    r.code = runCommandLine(args, io);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A session file as bytes: a header for settings with the given stored length, then body.
std::string sessionBytes(std::int32_t storedLength, const std::string &body,
                         const SessionSettings &settings = {}) {
    const auto header = encodeSessionHeader(sessionHeaderFor(settings, storedLength));
    return std::string(header.begin(), header.end()) + body;
}

const std::string kBody = std::string("\x01"
                                      "A"
                                      "\x02"
                                      "B"
                                      "\x01"
                                      "\xFF",
                                      6);

TEST(CliFiles, ExportWritesTheCoreTextInTheStoredOrChosenFormat) {
    ScratchDir dir;
    SessionSettings settings;
    settings.cellFormat = CellFormat::Bin;
    settings.showAscii = false;
    const std::string vex = dir.file("s.VEX");
    writeFile(vex, sessionBytes(6, kBody, settings));
    const LogView log{reinterpret_cast<const std::uint8_t *>(kBody.data()), 6};

    CliRun r = run({"export", vex});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::afterFirstLine(r.out),
              test::afterFirstLine(logExportText(log, {CellFormat::Bin, false, "", ""})));

    const std::string txt = dir.file("s.TXT");
    r = run({"export", vex, "--format", "hex", "--ascii", "-o", txt});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::afterFirstLine(readFile(txt)),
              test::afterFirstLine(logExportText(log, {CellFormat::Hex, true, "", ""})));

    // A target that cannot be written: a message, and the folder is left as it was.
    r = run({"export", vex, "-o", dir.file("")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot export to"), std::string::npos) << r.err;
    EXPECT_EQ(dir.entries().size(), 2U);
}

TEST(CliFiles, InfoShowsOutOfRangeIndexesAsNoSelectionAndOdditiesAsWarnings) {
    ScratchDir dir;
    SessionSettings settings;
    settings.portIndex = 9;
    settings.baudIndex = -1;
    settings.handshakeIndex = 4;
    settings.thruIndex = 8;
    settings.sendMode = SendMode::Ascii;
    std::string bytes = sessionBytes(6, kBody + "trailing", settings);
    bytes[0] = 'X'; // no magic
    const std::string vex = dir.file("odd.VEX");
    writeFile(vex, bytes);

    const CliRun r = run({"info", vex});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Port:         (no selection: stored index 9)\n"), std::string::npos);
    EXPECT_NE(r.out.find("Baud:         (no selection: stored index -1)\n"), std::string::npos);
    EXPECT_NE(r.out.find("Handshake:    RTS=0 DTR=1\n"), std::string::npos);
    EXPECT_NE(r.out.find("Data thru:    COM8\n"), std::string::npos);
    EXPECT_NE(r.out.find("Send mode:    ASCII\n"), std::string::npos);
    EXPECT_NE(r.out.find("Received:     2 entries (<<<)\nTransmitted:  1 entries (>>>)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("warning: the file does not begin with the session file's magic text"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("warning: 8 bytes follow the stored log and are ignored"),
              std::string::npos)
        << r.err;
}

TEST(CliFiles, HostileSessionFilesAreRefusedWithAMessage) {
    ScratchDir dir;
    const struct {
        const char *name;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"negative", sessionBytes(-4, kBody), "stored log length -4 is negative"},
        {"odd", sessionBytes(5, kBody), "stored log length 5 is odd"},
        {"longer", sessionBytes(100, kBody), "exceeds the 6 bytes that follow the header"},
        {"huge", sessionBytes(0x7FFFFFFE, kBody), "exceeds the 6 bytes"},
        {"short", std::string("Vexlor2000"), "the file has 10 bytes, fewer than the 1096"},
        {"empty", std::string(), "the file has 0 bytes"},
    };
    for (const auto &c : cases) {
        const std::string vex = dir.file(std::string(c.name) + ".VEX");
        const std::string out = dir.file(std::string(c.name) + ".TXT");
        writeFile(vex, c.bytes);

        CliRun r = run({"info", vex});
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;

        r = run({"export", vex, "-o", out});
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("is damaged; nothing exported"), std::string::npos) << r.err;
        EXPECT_FALSE(test::exists(out)) << c.name;
        EXPECT_EQ(r.out, "");

        // Salvaged: exactly what the window's loader makes of the file, the findings as warnings.
        r = run({"export", vex, "--salvage", "-o", out});
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(": warning: "), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        CaptureLog loaded(CaptureLog::capacityFor(static_cast<std::int64_t>(c.bytes.size())));
        const LoadResult result = loadSession(vex, loaded);
        ASSERT_EQ(result.status, LoadStatus::Ok) << c.name;
        const ExportSettings shown{result.settings.cellFormat, result.settings.showAscii, "", ""};
        EXPECT_EQ(test::afterFirstLine(readFile(out)),
                  test::afterFirstLine(logExportText(loaded.view(), shown)))
            << c.name;
    }

    // What is not a file at all.
    const std::string fifo = dir.file("fifo.VEX");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char *message;
    } notFiles[] = {{dir.file("missing.VEX"), "No such file or directory"},
                    {dir.file(""), "not a regular file"},
                    {fifo, "not a regular file"}};
    for (const auto &c : notFiles) {
        for (const char *command : {"info", "export"}) {
            const CliRun r = run({command, c.path});
            EXPECT_EQ(r.code, 1) << command << " " << c.path;
            EXPECT_NE(r.err.find("Cannot open file \"" + c.path + "\"!"), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
}

// The ports commands see a prepared device tree and settings folder, nothing of the machine.
class CliPorts : public ::testing::Test {
protected:
    ScratchDir dir;
    test::FakeDeviceTree tree;
    test::ScopedDiscoveryRoots roots{tree};
    test::ScopedEnvironment config{"XDG_CONFIG_HOME", dir.file("config")};

    std::vector<std::string> rowsOf(const std::string &out) {
        std::istringstream lines(out);
        std::vector<std::string> rows;
        for (std::string line; std::getline(lines, line);) {
            rows.push_back(line);
        }
        return rows;
    }
};

TEST_F(CliPorts, ListsEveryComNumberWithItsDeviceAndWhetherItCanBeOpened) {
    test::PtyPair free;
    test::PtyPair taken;
    test::ScopedComMapping com1(1, free.devicePath());
    test::ScopedComMapping com2(2, dir.file("absent"));
    test::ScopedComMapping com3(3, taken.devicePath());
    PortError error;
    const auto holder = openSerialPort(taken.devicePath(), error);
    ASSERT_NE(holder, nullptr) << error.code;

    const CliRun r = run({"ports"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> rows = rowsOf(r.out);
    ASSERT_EQ(rows.size(), 8U) << r.out;
    auto expectRow = [&rows](int n, const std::string &device, const std::string &state) {
        const std::string &row = rows[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(row.rfind("COM" + std::to_string(n), 0), 0U) << row;
        EXPECT_NE(row.find(device + " (VEXLOR_COM" + std::to_string(n) + ")"), std::string::npos)
            << row;
        EXPECT_EQ(row.substr(row.size() - state.size()), state) << row;
    };
    expectRow(1, free.devicePath(), "present, can be opened");
    expectRow(2, dir.file("absent"), "not present");
    expectRow(3, taken.devicePath(), "present, busy (in use)");
    EXPECT_EQ(rows[3].rfind("COM4  -", 0), 0U) << rows[3];
    EXPECT_NE(rows[3].find("no device"), std::string::npos) << rows[3];
}

TEST_F(CliPorts, ShowTheWindowsAssignmentAndWhatEachDeviceIs) {
    test::UsbAttributes modem{"2341", "0043", "Arduino (www.arduino.cc)", "", "8573"};
    tree.addUsbSerial("ttyUSB0", {}, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    tree.addAcm("ttyACM0", modem, "usb-Arduino__www.arduino.cc__0043_8573-if00");
    for (int i = 1; i <= 8; ++i) {
        tree.addUsbSerial("ttyUSB" + std::to_string(i), {}, "");
    }
    // The window saved COM2 = the FTDI adapter; VEXLOR_COM3 maps a pseudo-terminal.
    std::filesystem::create_directories(dir.file("config/vexlor"));
    writeFile(dir.file("config/vexlor/vexlor.ini"),
              "[Ports]\nCOM2=" + tree.devRoot() +
                  "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n");
    test::PtyPair pty;
    test::ScopedComMapping com3(3, pty.devicePath());
    std::vector<std::unique_ptr<test::ScopedEnvironment>> unset; // empty counts as unset
    for (int n : {1, 2, 4, 5, 6, 7, 8}) {
        unset.push_back(
            std::make_unique<test::ScopedEnvironment>("VEXLOR_COM" + std::to_string(n), ""));
    }

    const CliRun r = run({"ports"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> rows = rowsOf(r.out);
    const std::string usbById =
        tree.devRoot() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    const struct {
        std::size_t row;
        std::string starts;
        std::string contains;
    } expected[] = {
        {0, "COM1  " + tree.devRoot() + "/ttyACM0 (automatic)",
         "ttyACM0: Arduino (www.arduino.cc), serial 8573, 2341:0043, driver cdc_acm"},
        {1, "COM2  " + usbById + " (user)",
         "ttyUSB0: FTDI FT232R USB UART, serial A50285BI, 0403:6001, driver ftdi_sio"},
        {2, "COM3  " + pty.devicePath() + " (VEXLOR_COM3)", "present, can be opened"},
        {3, "COM4  " + tree.devRoot() + "/ttyUSB1 (automatic)", "ttyUSB1: FTDI"},
        {7, "COM8  " + tree.devRoot() + "/ttyUSB5 (automatic)", "ttyUSB5: FTDI"},
        {8, "-     " + tree.devRoot() + "/ttyUSB6", "no port  ttyUSB6: FTDI"},
        {10, "-     " + tree.devRoot() + "/ttyUSB8", "no port  ttyUSB8: FTDI"},
    };
    ASSERT_EQ(rows.size(), 11U) << r.out;
    for (const auto &e : expected) {
        EXPECT_EQ(rows[e.row].rfind(e.starts, 0), 0U) << rows[e.row];
        EXPECT_NE(rows[e.row].find(e.contains), std::string::npos) << rows[e.row];
    }
}

} // namespace
} // namespace vexlor::cli
