/*
 * Checks how a COM number or a typed name leads to a device path, and how a port is labelled. The
 * fixture points discovery at a fake device tree, which a test fills before it asks for names.
 * portDeviceName combines that tree with the user's choice and the VEXLOR_COM variables, both of
 * which are process-wide, so guards put them back when a test ends. The label and typed-name tests
 * instead build a PortOverview of their own from discoverSerialDevices and assignPorts. Parsing
 * COM names needs no devices and runs without the fixture.
 */
#include "serialport/port_names.h"

#include "support/fake_device_tree.h"
#include "support/pty_pair.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vexlor {
namespace {

// Removes VEXLOR_COM<number> for the life of the object, so that the default is what is seen even
// when the environment of the test run maps a port.
class ScopedUnset {
public:
    explicit ScopedUnset(int number)
        : name_("VEXLOR_COM" + std::to_string(number)) {
        // The value is copied before the variable is removed, because the pointer from getenv need
        // not stay valid after that.
        if (const char *old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        ::unsetenv(name_.c_str());
    }
    // Puts back only what was there: a variable that was not set stays unset.
    ~ScopedUnset() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        }
    }
    // A copy would restore the variable a second time, possibly while another guard still relies
    // on it being absent.
    ScopedUnset(const ScopedUnset &) = delete;
    ScopedUnset &operator=(const ScopedUnset &) = delete;

private:
    std::string name_;
    // Empty optional for a variable that was not set, which differs from one set to an empty
    // string.
    std::optional<std::string> old_;
};

// Discovery sees the tree, nothing of the machine; no user choice is in force.
class PortNamesTest : public ::testing::Test {
protected:
    PortNamesTest()
        : roots_(tree) {
        setUserPortAssignment({});
    }
    // The choice is global and would otherwise carry over into later tests of the same process.
    ~PortNamesTest() override { setUserPortAssignment({}); }

    // Must stay declared before roots_, which is built from it and has to be destroyed first.
    test::FakeDeviceTree tree;

private:
    test::ScopedDiscoveryRoots roots_;
};

TEST_F(PortNamesTest, WithoutDevicesNoPortHasOne) {
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        ScopedUnset unset(n);
        EXPECT_EQ(portDeviceName(n), "") << "COM" << n;
        EXPECT_EQ(portDisplayName(n), "COM" + std::to_string(n));
    }
}

TEST_F(PortNamesTest, PortsOpenTheDiscoveredDevicesUnlessToldOtherwise) {
    tree.addUart("ttyS0", "4", "serial", true);
    tree.addUsbSerial("ttyUSB0", {}, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    ScopedUnset unset1(1);
    ScopedUnset unset2(2);
    ScopedUnset unset3(3);
    // The adapter was added second but comes first, as discovery lists USB devices before UARTs.
    EXPECT_EQ(portDeviceName(1), tree.devRoot() + "/ttyUSB0");
    EXPECT_EQ(portDeviceName(2), tree.devRoot() + "/ttyS0");
    EXPECT_EQ(portDeviceName(3), "");

    UserPortAssignment user;
    // Index 2 is COM3. The choice takes ttyUSB0 out of the automatic order, so ttyS0 moves up to
    // COM1.
    user[2] = "ttyUSB0";
    setUserPortAssignment(user);
    EXPECT_EQ(portDeviceName(1), tree.devRoot() + "/ttyS0");
    EXPECT_EQ(portDeviceName(3), tree.devRoot() + "/ttyUSB0");

    // Declared after unset3 and so destroyed before it, which lets the guard restore the run's own
    // value last.
    test::ScopedComMapping mapping(3, "/dev/pts/7");
    EXPECT_EQ(portDeviceName(3), "/dev/pts/7");
    EXPECT_EQ(portDeviceName(1), tree.devRoot() + "/ttyUSB0"); // released by COM3, given out
}

TEST_F(PortNamesTest, EnvironmentOverridesOnlyWhenNonEmpty) {
    tree.addUsbSerial("ttyUSB0", {}, "");
    struct Case {
        int number;
        const char *value;
        std::string expected;
    };
    const Case cases[] = {
        {3, "/dev/pts/7", "/dev/pts/7"},
        {8, "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {1, "", tree.devRoot() + "/ttyUSB0"}, // empty counts as unset
    };
    for (const Case &c : cases) {
        // COM1 is cleared in each round before the mapping is set, so the last case sees the empty
        // value and falls back to the discovered device.
        ScopedUnset unset1(1);
        test::ScopedComMapping mapping(c.number, c.value);
        EXPECT_EQ(portDeviceName(c.number), c.expected) << "COM" << c.number;
    }
}

TEST_F(PortNamesTest, NumbersOutsideTheRangeNameNoDevice) {
    for (int n : {0, 9, -1}) {
        test::ScopedComMapping mapping(n, "/dev/pts/1"); // not consulted either
        EXPECT_EQ(portDeviceName(n), "") << n;
    }
}

TEST_F(PortNamesTest, SelectorLabelsNameTheDeviceAndWhatItIs) {
    tree.addUsbSerial("ttyUSB0", {}, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    tree.addUart("ttyS0", std::nullopt, "serial", false);
    PortOverview overview;
    overview.devices = discoverSerialDevices({tree.sysRoot(), tree.devRoot()});
    UserPortAssignment user;
    user[3] = "/dev/serial/by-id/usb-gone-if00";
    // The variables come from this lambda and not from the process, so no ScopedUnset is needed
    // here.
    const auto environment = [](const std::string &name) {
        return name == "VEXLOR_COM3" ? std::string("/dev/pts/3") : std::string();
    };
    overview.ports = assignPorts(overview.devices, user, environment);
    // The text in parentheses appears only for discovered devices. COM3 and COM4 hold paths that
    // are not in the tree: /dev/pts/3 loses just its /dev/, while the by-id path is cut down to
    // its last part.
    const char *const expected[] = {
        "COM1 \u2014 ttyUSB0 (FT232R USB UART)",
        "COM2 \u2014 ttyS0 (serial)",
        "COM3 \u2014 pts/3",
        "COM4 \u2014 usb-gone-if00",
        "COM5",
    };
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(portLabel(n, overview), expected[n - 1]);
    }
}

TEST_F(PortNamesTest, TypedPortsResolveToDevices) {
    tree.addUsbSerial("ttyUSB0", {}, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    std::ofstream(tree.devRoot() + "/ttyV0").put('\0'); // a node discovery does not list
    const DiscoveryRoots roots{tree.sysRoot(), tree.devRoot()};
    PortOverview overview;
    overview.devices = discoverSerialDevices(roots);
    overview.ports =
        assignPorts(overview.devices, {}, [](const std::string &) { return std::string(); });
    const std::string usb = tree.devRoot() + "/ttyUSB0";
    const struct {
        const char *text;
        // 0 when the text is not a COM name. COM2 keeps its number even though it has no device,
        // so the number alone doesn't mean success.
        int number;
        std::string device;
        const char *error; // part of it; nullptr: none
    } cases[] = {
        {"COM1", 1, usb, nullptr},
        {"com1", 1, usb, nullptr},
        {"COM2", 2, "", "COM2 has no device"},
        {"/dev/ttyUSB7", 0, "/dev/ttyUSB7", nullptr}, // paths are taken as given
        {"ttyUSB0", 0, usb, nullptr},
        {"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", 0, usb, nullptr},
        {"ttyV0", 0, tree.devRoot() + "/ttyV0", nullptr},
        {"pts/4", 0, "pts/4", nullptr}, // relative paths too
        {"ttyUSB9", 0, "", "'ttyUSB9' is neither COM1..COM8, a device path nor the name"},
        {"..", 0, "", "'..' is neither"},
        {"", 0, "", "'' is neither"},
    };
    for (const auto &c : cases) {
        // A bare name need not be discovered: ttyV0 resolves because the node exists in the tree's
        // device folder, while ttyUSB9, which has no node, gives an error.
        const ResolvedPort r = resolvePortName(c.text, overview, roots);
        EXPECT_EQ(r.number, c.number) << c.text;
        EXPECT_EQ(r.device, c.device) << c.text;
        // Errors are compared by a part of their text, but success requires the message to be
        // empty.
        if (c.error != nullptr) {
            EXPECT_NE(r.error.find(c.error), std::string::npos) << c.text << ": " << r.error;
        } else {
            EXPECT_EQ(r.error, "") << c.text;
        }
    }
}

TEST(PortNames, ParsesPortNames) {
    struct Case {
        const char *text;
        int expected;
    };
    // Exactly one digit from 1 to 8 must follow the letters, whose case doesn't matter. Blanks, a
    // leading zero and a second digit all give 0, and "C0M1" has a zero in place of the letter O.
    const Case cases[] = {
        {"COM1", 1},  {"COM3", 3}, {"com8", 8}, {"CoM5", 5},  {"COM9", 0},
        {"COM0", 0},  {"COMx", 0}, {"COM", 0},  {"COM10", 0}, {"COM01", 0},
        {" COM1", 0}, {"", 0},     {"LPT1", 0}, {"COM1 ", 0}, {"C0M1", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parsePortNumber(c.text), c.expected) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace vexlor
