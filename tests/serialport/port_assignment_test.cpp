// Which device each COM port stands for: environment over the user's choice over discovery.

#include "serialport/port_assignment.h"

#include <gtest/gtest.h>

#include <map>

namespace vexlor {
namespace {

// An empty byId leaves byIdPath empty too, not the bare by-id folder, so such a device has only
// its tty name and path. sysfsId stays unset; a test that needs it sets it afterwards.
SerialDeviceInfo device(const std::string &name, const std::string &byId) {
    SerialDeviceInfo d;
    d.name = name;
    d.path = "/dev/" + name;
    d.byIdName = byId;
    d.byIdPath = byId.empty() ? "" : "/dev/serial/by-id/" + byId;
    return d;
}

// Discovery order: USB by by-id name, then the UART.
const std::vector<SerialDeviceInfo> kDevices = {
    device("ttyUSB1", "usb-A-if00-port0"),
    device("ttyACM0", "usb-B-if00"),
    device("ttyS0", ""),
};

// Per port "<source letter>:<device>" (A automatic, U user, E environment), "" for none.
std::string shown(const AssignedPort &port) {
    // A port with no source should have no device either. If it has one, the "?:" prefix makes the
    // comparison with the expected text fail instead of letting the port pass as empty.
    switch (port.source) {
    case AssignedPort::Source::None:
        return port.device.empty() ? "" : "?:" + port.device;
    case AssignedPort::Source::Automatic:
        return "A:" + port.device;
    case AssignedPort::Source::User:
        return "U:" + port.device;
    case AssignedPort::Source::Environment:
        return "E:" + port.device;
    }
    // Reached only for a value outside the enumerators. With no default label, a compiler can
    // still warn when a new source is added and not handled above.
    return "?";
}

// Each case gives the two inputs that outrank discovery and the full result. Take the case with
// ttyACM0 chosen for COM1 and /dev/pts/3 in its variable: the variable takes COM1, so the user's
// choice has no effect and ttyACM0 is free again. Discovery order then fills COM2 with ttyUSB1,
// COM3 with ttyACM0 and COM4 with ttyS0.
TEST(PortAssignment, EnvironmentOverUserOverDiscovery) {
    const struct {
        const char *what;
        // Both maps are keyed by COM number, counted from 1, and not by array index.
        std::map<int, std::string> user;
        std::map<int, std::string> environment;
        // A shorter initializer leaves the remaining strings empty, so ports a case doesn't list
        // are expected to have no device.
        std::array<std::string, kPortCount> expected;
    } cases[] = {
        {"discovered devices fill COM1.. in order",
         {},
         {},
         {"A:/dev/ttyUSB1", "A:/dev/ttyACM0", "A:/dev/ttyS0"}},
        {"a user's by-id choice keeps its stable path; the others move up",
         {{1, "/dev/serial/by-id/usb-B-if00"}},
         {},
         {"U:/dev/serial/by-id/usb-B-if00", "A:/dev/ttyUSB1", "A:/dev/ttyS0"}},
        {"a tty or by-id name chosen for a later port becomes its path",
         {{3, "ttyUSB1"}, {4, "usb-B-if00"}},
         {},
         {"A:/dev/ttyS0", "", "U:/dev/ttyUSB1", "U:/dev/ttyACM0"}},
        {"the environment wins over the user; the device it displaced is given out again",
         {{1, "ttyACM0"}},
         {{1, "/dev/pts/3"}},
         {"E:/dev/pts/3", "A:/dev/ttyUSB1", "A:/dev/ttyACM0", "A:/dev/ttyS0"}},
        {"a device named by the environment is not given out twice",
         {},
         {{2, "/dev/ttyS0"}},
         {"A:/dev/ttyUSB1", "E:/dev/ttyS0", "A:/dev/ttyACM0"}},
        {"an empty variable counts as unset",
         {},
         {{1, ""}},
         {"A:/dev/ttyUSB1", "A:/dev/ttyACM0", "A:/dev/ttyS0"}},
        {"a chosen device that is not plugged in keeps its port",
         {{2, "/dev/serial/by-id/usb-gone"}},
         {},
         {"A:/dev/ttyUSB1", "U:/dev/serial/by-id/usb-gone", "A:/dev/ttyACM0", "A:/dev/ttyS0"}},
        {"a user may put any path on any port",
         {{8, "/dev/ttyUSB1"}, {7, "/tmp/fifo"}},
         {},
         {"A:/dev/ttyACM0", "A:/dev/ttyS0", "", "", "", "", "U:/tmp/fifo", "U:/dev/ttyUSB1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UserPortAssignment user;
        for (const auto &[number, entry] : c.user) {
            // COM8 goes to slot 7. A key of 0 would wrap to a huge index here, so the table must
            // keep to 1..8.
            user[static_cast<std::size_t>(number - 1)] = entry;
        }
        // Stands in for the process environment, so variables set for the test run can't change
        // the result. An unlisted variable gives the same empty string as one listed with an empty
        // value.
        const auto environment = [&c](const std::string &name) {
            for (const auto &[number, value] : c.environment) {
                if (name == "VEXLOR_COM" + std::to_string(number)) {
                    return value;
                }
            }
            // Must be a std::string like the other return; a plain "" would give the lambda two
            // different return types and not compile.
            return std::string();
        };
        // No remembered numbers are passed, so the cases don't depend on each other or on their
        // order.
        const PortAssignment ports = assignPorts(kDevices, user, environment);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            EXPECT_EQ(shown(ports[i]), c.expected[i]) << "COM" << i + 1;
            // The index is used only when it is not negative, since the cast would turn -1 into a
            // huge one. namesDevice does the comparison because a port may hold the by-id path
            // while the record's path is the tty one, as with usb-B-if00 and /dev/ttyACM0.
            if (ports[i].deviceIndex >= 0) {
                EXPECT_TRUE(namesDevice(ports[i].device,
                                        kDevices[static_cast<std::size_t>(ports[i].deviceIndex)]))
                    << "COM" << i + 1;
            }
        }
    }
}

TEST(PortAssignment, OnlyEightDevicesGetAPort) {
    std::vector<SerialDeviceInfo> many;
    for (int i = 0; i < 10; ++i) {
        many.push_back(device("ttyUSB" + std::to_string(i), ""));
    }
    const PortAssignment ports =
        assignPorts(many, {}, [](const std::string &) { return std::string(); });
    // Without choices or variables the port index follows the discovery index, so the eighth
    // device, ttyUSB7, gets COM8. ttyUSB8 and ttyUSB9 find no port left.
    EXPECT_EQ(ports[7].device, "/dev/ttyUSB7");
    EXPECT_EQ(ports[7].deviceIndex, 7);
}

// Windows names its ports itself: a device named COMn is COMn's, whatever else is present, and a
// port the system numbered beyond COM8 is not moved down to a free one.
TEST(PortAssignment, PortsNumberedByTheSystemKeepTheirNumbers) {
    // The literal spells \\.\COM12 once unescaped. Windows needs this device prefix to open ports
    // numbered above COM9.
    auto com = [](const std::string &name) {
        SerialDeviceInfo d;
        d.name = name;
        d.path = "\\\\.\\" + name;
        return d;
    };
    const std::vector<SerialDeviceInfo> devices = {com("COM3"), com("COM4"), com("COM12")};
    UserPortAssignment user;
    user[3] = "COM12"; // the user puts COM12 on COM4
    // Gives COM1 the device that would otherwise be COM4's own.
    const auto environment = [](const std::string &name) {
        return name == "VEXLOR_COM1" ? std::string("\\\\.\\COM4") : std::string();
    };
    const PortAssignment ports = assignPorts(devices, user, environment);
    // COM4's device is claimed by the variable of COM1 and COM12 by the user's choice for COM4,
    // which leaves only COM3 to be placed automatically, under its own number. COM2 stays empty
    // although it is free and comes earlier.
    const std::array<std::string, kPortCount> expected = {
        "E:\\\\.\\COM4", "", "A:\\\\.\\COM3", "U:\\\\.\\COM12", "", "", "", ""};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(shown(ports[i]), expected[i]) << "COM" << i + 1;
    }
}

// The automatic numbers across plugs: each step's devices are assigned with the memory the steps
// before left, as the window does at every change of the device folder.
TEST(PortAssignment, AutomaticNumbersStayWithTheirDevicesAcrossPlugs) {
    // The empty by-id name makes the place in sysfs the device's identity, so s0 is known as
    // sysfs:devices/pnp0/00:04.
    auto uart = [](const std::string &name, const std::string &place) {
        SerialDeviceInfo d = device(name, "");
        d.sysfsId = "devices/pnp0/" + place;
        return d;
    };
    const SerialDeviceInfo s0 = uart("ttyS0", "00:04");
    const SerialDeviceInfo s4 = uart("ttyS4", "00:05");
    // The steps form one sequence: each expectation rests on the numbers given before it, so
    // inserting, removing or reordering a step changes what the later ones should see. In the
    // third step usb-A is gone but COM3 is still kept for it, so usb-B gets COM4. In the fifth
    // ttyS0 gives up COM1 and usb-C takes it, so in the last ttyS0 gets COM5, the lowest free
    // number, and not the COM8 the user had chosen.
    const struct {
        const char *what;
        std::vector<SerialDeviceInfo> devices; // in discovery order
        std::map<int, std::string> user;
        std::array<std::string, kPortCount> expected;
    } steps[] = {
        {"the machine's ports are numbered in order",
         {s0, s4},
         {},
         {"A:/dev/ttyS0", "A:/dev/ttyS4"}},
        {"an adapter plugged in takes the next free number, not the UARTs'",
         {device("ttyUSB0", "usb-A"), s0, s4},
         {},
         {"A:/dev/ttyS0", "A:/dev/ttyS4", "A:/dev/ttyUSB0"}},
        {"another adapter under the same tty name is not the first one: COM3 waits for that",
         {device("ttyUSB0", "usb-B"), s0, s4},
         {},
         {"A:/dev/ttyS0", "A:/dev/ttyS4", "", "A:/dev/ttyUSB0"}},
        {"the first adapter back under another tty name finds its number",
         {device("ttyUSB0", "usb-B"), device("ttyUSB1", "usb-A"), s0, s4},
         {},
         {"A:/dev/ttyS0", "A:/dev/ttyS4", "A:/dev/ttyUSB1", "A:/dev/ttyUSB0"}},
        {"a UART the user puts elsewhere leaves its number free for the others",
         {device("ttyUSB0", "usb-B"), device("ttyUSB1", "usb-A"), device("ttyUSB2", "usb-C"), s0,
          s4},
         {{8, "ttyS0"}},
         {"A:/dev/ttyUSB2", "A:/dev/ttyS4", "A:/dev/ttyUSB1", "A:/dev/ttyUSB0", "", "", "",
          "U:/dev/ttyS0"}},
        {"taken back to automatic, it gets a free number: its old one went meanwhile",
         {device("ttyUSB0", "usb-B"), device("ttyUSB1", "usb-A"), device("ttyUSB2", "usb-C"), s0,
          s4},
         {},
         {"A:/dev/ttyUSB2", "A:/dev/ttyS4", "A:/dev/ttyUSB1", "A:/dev/ttyUSB0", "A:/dev/ttyS0"}},
    };
    // Declared outside the loop so that it lasts from step to step; it starts with nothing
    // remembered.
    RememberedPorts memory;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        UserPortAssignment user;
        for (const auto &[number, entry] : step.user) {
            user[static_cast<std::size_t>(number - 1)] = entry;
        }
        const PortAssignment ports = assignPorts(
            step.devices, user, [](const std::string &) { return std::string(); }, memory);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            EXPECT_EQ(shown(ports[i]), step.expected[i]) << "COM" << i + 1;
        }
        // Must follow the assignment and use the same device list. The old memory goes in as well,
        // because the entries of absent devices come from there and not from the present ports.
        memory = rememberPorts(ports, step.devices, memory);
    }
}

// Ports kept for absent devices are given out only when no port is free: nine adapters on eight
// ports still get numbers, the newest taking the lowest kept one.
TEST(PortAssignment, KeptNumbersAreTakenOverOnlyWhenNoneIsFree) {
    RememberedPorts memory;
    for (std::size_t i = 0; i < memory.size(); ++i) {
        // The entries have the form deviceIdentity gives, so usb-old2 below is recognised as the
        // device COM3 is kept for.
        memory[i] = "by-id:usb-old" + std::to_string(i);
    }
    // Leaves COM6 as the one free number.
    memory[5].clear();
    const std::vector<SerialDeviceInfo> devices = {device("ttyUSB0", "usb-new0"),
                                                   device("ttyUSB1", "usb-new1"),
                                                   device("ttyUSB2", "usb-old2")};
    const PortAssignment ports = assignPorts(
        devices, {}, [](const std::string &) { return std::string(); }, memory);
    // usb-old2 returns to COM3, which was kept for it. usb-new0 comes first among the unknown
    // devices and takes the free COM6. Nothing is free for usb-new1, so it takes COM1, the lowest
    // number whose device is absent.
    const std::array<std::string, kPortCount> expected = {
        "A:/dev/ttyUSB1", "", "A:/dev/ttyUSB2", "", "", "A:/dev/ttyUSB0", "", ""};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(shown(ports[i]), expected[i]) << "COM" << i + 1;
    }
    // The takeover is lasting: COM1 now belongs to usb-new1 and usb-old0 is forgotten.
    const RememberedPorts after = rememberPorts(ports, devices, memory);
    EXPECT_EQ(after[0], "by-id:usb-new1");
    EXPECT_EQ(after[1], "by-id:usb-old1"); // still kept for its device
    EXPECT_EQ(after[5], "by-id:usb-new0");
}

// What a device is known by: the by-id name, else its place in sysfs, else its tty name.
TEST(PortAssignment, DeviceIdentityPrefersTheMostLastingName) {
    SerialDeviceInfo d = device("ttyUSB3", "usb-FTDI_X-if00-port0");
    d.sysfsId = "devices/pci0000:00/usb1/1-2/1-2:1.0";
    EXPECT_EQ(deviceIdentity(d), "by-id:usb-FTDI_X-if00-port0");
    // Clearing the names one by one uncovers the next in rank. The prefix tells the kinds apart,
    // so a by-id name can't be mistaken for an equal tty name.
    d.byIdName.clear();
    EXPECT_EQ(deviceIdentity(d), "sysfs:devices/pci0000:00/usb1/1-2/1-2:1.0");
    d.sysfsId.clear();
    EXPECT_EQ(deviceIdentity(d), "name:ttyUSB3");
}

TEST(PortAssignment, NamesOfADevice) {
    const SerialDeviceInfo &usb = kDevices[0];
    const SerialDeviceInfo &uart = kDevices[2];
    // Matching is on the whole name in both directions: "ttyUSB" is only the start of a name, and
    // "/dev/ttyUSB10" only begins with the device's path.
    const struct {
        const char *entry;
        const SerialDeviceInfo &device;
        bool names;
    } cases[] = {
        {"/dev/ttyUSB1", usb, true},
        {"ttyUSB1", usb, true},
        {"usb-A-if00-port0", usb, true},
        {"/dev/serial/by-id/usb-A-if00-port0", usb, true},
        {"", uart, false}, // a UART has no by-id name, and "" names nothing
        {"ttyUSB", usb, false},
        {"/dev/ttyUSB10", usb, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(namesDevice(c.entry, c.device), c.names) << c.entry;
    }
}

} // namespace
} // namespace vexlor
