// vexlor-cli ports, called in-process over a prepared device tree (sysfs and /dev as discovery
// reads them on Linux) and pseudo-terminals mapped to COM numbers.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "cli/commands.h"
#include "cli_in_process.h"
#include "cli_test_files.h"
#include "serialport/serial_port.h"
#include "support/fake_device_tree.h"
#include "support/pty_pair.h"

namespace vexlor::cli {
namespace {

using test::CliRun;
using test::runCli;
using test::ScratchDir;
using test::writeFile;

// The ports commands see a prepared device tree and settings folder, nothing of the machine.
class CliPorts : public ::testing::Test {
protected:
    // Declaration order matters: roots is built from tree and config from dir, and members are
    // destroyed in reverse, so both overrides end before the objects they were built from.
    ScratchDir dir;
    test::FakeDeviceTree tree;
    test::ScopedDiscoveryRoots roots{tree};
    test::ScopedEnvironment config{"XDG_CONFIG_HOME", dir.file("config")};

    // A final newline adds no empty row, so the size of the result is the number of printed lines,
    // and empty output gives no rows.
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
    // The holder stays in scope until the test ends, so the port is still open while the listing
    // runs; that is what makes COM3 busy rather than openable.
    const auto [holder, error] = openSerialPort(taken.devicePath());
    ASSERT_NE(holder, nullptr) << error.code;

    const CliRun r = runCli({"ports"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> rows = rowsOf(r.out);
    // The device tree is empty here, so the rows are just COM1 to COM8, with or without a device.
    // The assertion also guards the indexing below.
    ASSERT_EQ(rows.size(), 8U) << r.out;
    // Takes the COM number, which is one more than the row index. A reverse search from position 0
    // can match only at the start, so it serves as a prefix test, while the state must end the
    // row.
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
    // With ttyUSB0 and ttyACM0 this makes ten devices in the tree. COM2 and COM3 are assigned
    // below, so six numbers remain for ttyACM0 and ttyUSB1 to ttyUSB5, and ttyUSB6 to ttyUSB8 get
    // none.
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
    // The vector keeps these overrides in force until the test ends, so mappings inherited from
    // the caller's environment cannot change the assignment. 3 is left out because com3 has just
    // set it.
    std::vector<std::unique_ptr<test::ScopedEnvironment>> unset; // empty counts as unset
    for (int n : {1, 2, 4, 5, 6, 7, 8}) {
        unset.push_back(
            std::make_unique<test::ScopedEnvironment>("VEXLOR_COM" + std::to_string(n), ""));
    }

    const CliRun r = runCli({"ports"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> rows = rowsOf(r.out);
    const std::string usbById =
        tree.devRoot() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    // Rows are counted from 0. ttyUSB1 lands on COM4 because COM1 to COM3 are already taken.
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
    // Eight COM rows plus three devices left without a number; the highest index used below is 10.
    ASSERT_EQ(rows.size(), 11U) << r.out;
    for (const auto &e : expected) {
        EXPECT_EQ(rows[e.row].rfind(e.starts, 0), 0U) << rows[e.row];
        EXPECT_NE(rows[e.row].find(e.contains), std::string::npos) << rows[e.row];
    }
}

} // namespace
} // namespace vexlor::cli
