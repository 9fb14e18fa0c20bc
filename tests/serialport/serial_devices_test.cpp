// Discovery from a prepared sysfs and /dev tree: what counts as a serial device, what is known
// about it, and the order the ports are given out in.

#include "serialport/serial_devices.h"

#include "support/fake_device_tree.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

using Kind = SerialDeviceInfo::Kind;

TEST(SerialDevices, FindsUsbAndRealUartsInPortOrderAndSkipsTheRest) {
    test::FakeDeviceTree tree;
    // The fields are vendor id, product id, vendor, product and serial number. An empty string is
    // an attribute the device does not have, and `{}` in the calls below stands for the FT232R
    // defaults of the fake tree.
    test::UsbAttributes prolific{"067b", "2303", "Prolific Technology Inc.",
                                 "USB-Serial Controller", ""};
    test::UsbAttributes arduino{"2341", "0043", "Arduino (www.arduino.cc)", "", "8573"};
    // Ports are added out of order on purpose, ttyUSB1 before ttyUSB0 and ttyUSB10 before ttyUSB2,
    // so the expected order cannot come from the order of creation.
    tree.addUsbSerial("ttyUSB1", {}, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    tree.addUsbSerial("ttyUSB0", prolific, "usb-Prolific_Technology_Inc._USB-Serial-if00-port0",
                      "pl2303");
    tree.addAcm("ttyACM0", arduino, "usb-Arduino__www.arduino.cc__0043_8573-if00");
    // An empty last argument creates the port without a by-id link.
    tree.addUsbSerial("ttyUSB10", {}, "");
    tree.addUsbSerial("ttyUSB2", {}, "");
    tree.addUart("ttyS0", "4", "serial", true);               // detected 16550A, newer kernel
    tree.addUart("ttyS1", "0", "serial8250", true);           // placeholder: nothing detected
    tree.addUart("ttyS2", std::nullopt, "serial8250", false); // placeholder, older kernel
    tree.addUart("ttyS3", std::nullopt, "serial", false);     // PNP port without `type`
    tree.addVirtual("tty0");
    tree.addVirtual("ptmx");

    const auto devices = discoverSerialDevices({tree.sysRoot(), tree.devRoot()});

    // USB ports with a by-id name come first, sorted by that name, which puts ttyUSB1 (usb-FTDI)
    // before ttyUSB0 (usb-Prolific). Those without one follow by number, 2 before 10 where plain
    // text order would swap them, and the UARTs come last.
    const struct {
        const char *name;
        Kind kind;
        const char *driver;
        const char *product;
        const char *byIdName;
    } expected[] = {
        {"ttyACM0", Kind::Usb, "cdc_acm", "", "usb-Arduino__www.arduino.cc__0043_8573-if00"},
        {"ttyUSB1", Kind::Usb, "ftdi_sio", "FT232R USB UART",
         "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        {"ttyUSB0", Kind::Usb, "pl2303", "USB-Serial Controller",
         "usb-Prolific_Technology_Inc._USB-Serial-if00-port0"},
        {"ttyUSB2", Kind::Usb, "ftdi_sio", "FT232R USB UART", ""},
        {"ttyUSB10", Kind::Usb, "ftdi_sio", "FT232R USB UART", ""},
        {"ttyS0", Kind::Uart, "serial", "16550A UART", ""},
        {"ttyS3", Kind::Uart, "serial", "", ""},
    };
    // Must stop the test on a difference, since the loop below uses the same index for both
    // arrays.
    ASSERT_EQ(devices.size(), std::size(expected));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const SerialDeviceInfo &d = devices[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(d.name, expected[i].name);
        EXPECT_EQ(d.kind, expected[i].kind);
        EXPECT_EQ(d.driver, expected[i].driver);
        EXPECT_EQ(d.product, expected[i].product);
        EXPECT_EQ(d.byIdName, expected[i].byIdName);
        EXPECT_EQ(d.path, tree.devRoot() + "/" + expected[i].name);
        // Without a by-id name the path must be empty too, not the bare by-id directory.
        EXPECT_EQ(d.byIdPath, d.byIdName.empty()
                                  ? std::string()
                                  : tree.devRoot() + "/serial/by-id/" + expected[i].byIdName);
    }
    // The fixed indexes here and below follow the rows of `expected`: 0 is ttyACM0, 2 is ttyUSB0,
    // 3 is ttyUSB2, 4 is ttyUSB10 and 5 is ttyS0. They have to be changed along with the table.
    EXPECT_EQ(devices[0].vendorId, "2341");
    EXPECT_EQ(devices[0].vendor, "Arduino (www.arduino.cc)");
    EXPECT_EQ(devices[0].serial, "8573");
    EXPECT_EQ(devices[2].productId, "2303");
    EXPECT_EQ(devices[5].vendorId, ""); // a UART has no USB attributes
    // Where each one sits, which outlasts its tty number: a usb-serial port is named by the USB
    // interface above it, not by its own level, which the kernel names after the tty.
    for (const SerialDeviceInfo &d : devices) {
        // rfind with position 0 is a prefix test: the id is a path relative to the sysfs root, so
        // it does not depend on where the tree is mounted.
        EXPECT_EQ(d.sysfsId.rfind("devices/", 0), 0u) << d.name << ": " << d.sysfsId;
    }
    const std::string &adapter = devices[3].sysfsId; // ttyUSB2, without a by-id link
    EXPECT_EQ(adapter.find("ttyUSB2"), std::string::npos) << adapter;
    // The last part of a USB interface directory is configuration and interface number, so ":1.0"
    // shows that the id stops at interface 0 of configuration 1.
    EXPECT_EQ(adapter.substr(adapter.size() - 4), ":1.0") << adapter;
    // Both adapters have the same attributes and no by-id link, so their place in the tree is all
    // that distinguishes them.
    EXPECT_NE(adapter, devices[4].sysfsId); // ttyUSB10 on another socket
}

TEST(SerialDevices, MissingRootsAndEmptyTreesHaveNoDevices) {
    test::FakeDeviceTree tree;
    tree.addVirtual("tty1");
    EXPECT_TRUE(discoverSerialDevices({tree.sysRoot(), tree.devRoot()}).empty());
    // A sysfs root that does not exist gives an empty list, just like a tree that holds only
    // virtual terminals.
    EXPECT_TRUE(discoverSerialDevices({tree.sysRoot() + "/absent", tree.devRoot()}).empty());
}

TEST(SerialDevices, UnpluggedDevicesVanish) {
    test::FakeDeviceTree tree;
    tree.addUsbSerial("ttyUSB0", {}, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    tree.addAcm("ttyACM0", {}, "usb-modem-if00");
    ASSERT_EQ(discoverSerialDevices({tree.sysRoot(), tree.devRoot()}).size(), 2U);
    tree.remove("ttyUSB0");
    // The tree is scanned again on each call, so a removed port disappears without any
    // notification or refresh.
    const auto devices = discoverSerialDevices({tree.sysRoot(), tree.devRoot()});
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_EQ(devices[0].name, "ttyACM0");
}

TEST(SerialDevices, Descriptions) {
    SerialDeviceInfo ftdi;
    ftdi.kind = Kind::Usb;
    ftdi.driver = "ftdi_sio";
    ftdi.vendorId = "0403";
    ftdi.productId = "6001";
    ftdi.vendor = "FTDI";
    ftdi.product = "FT232R USB UART";
    ftdi.serial = "A50285BI";
    // Copied before `ftdi` could change and then stripped of product and serial number, so the
    // short text has to fall back to the vendor.
    SerialDeviceInfo modem = ftdi;
    modem.product.clear();
    modem.serial.clear();
    SerialDeviceInfo uart;
    uart.driver = "serial";
    uart.product = "16550A UART";
    SerialDeviceInfo bare;
    bare.driver = "serial";

    const struct {
        // A reference, so the devices above must outlive this table; they do, being locals of the
        // same test.
        const SerialDeviceInfo &device;
        // The short text is the first of product, vendor and driver that is not empty. The full
        // text leaves out missing parts together with their separators, as in "driver serial" for
        // the device that has only a driver.
        const char *shortText;
        const char *fullText;
    } cases[] = {
        {ftdi, "FT232R USB UART",
         "FTDI FT232R USB UART, serial A50285BI, 0403:6001, driver ftdi_sio"},
        {modem, "FTDI", "FTDI, 0403:6001, driver ftdi_sio"},
        {uart, "16550A UART", "16550A UART, driver serial"},
        {bare, "serial", "driver serial"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shortDescription(c.device), c.shortText);
        EXPECT_EQ(fullDescription(c.device), c.fullText);
    }
}

TEST(SerialDevices, RootsComeFromTheEnvironmentWhenSet) {
    {
        // The inner block ends this override before the next one begins, so the two cannot affect
        // each other.
        test::ScopedDiscoveryRoots roots("/x/sys", "/x/dev");
        const DiscoveryRoots r = discoveryRootsFromEnvironment();
        EXPECT_EQ(r.sys, "/x/sys");
        EXPECT_EQ(r.dev, "/x/dev");
    }
    // Empty values count as not set and lead to the system defaults; taken literally, they would
    // give paths without a root.
    test::ScopedDiscoveryRoots empty("", "");
    const DiscoveryRoots r = discoveryRootsFromEnvironment();
    EXPECT_EQ(r.sys, "/sys");
    EXPECT_EQ(r.dev, "/dev");
}

} // namespace
} // namespace vexlor
