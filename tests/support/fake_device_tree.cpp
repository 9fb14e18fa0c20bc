/*
 * Builds a temporary folder that looks like /sys and /dev, so that port discovery can be tested
 * without hardware. The add methods nest device folders through makeDevice, which returns the path
 * it was given, and hand the innermost one to addTty for the tty's attributes, class entry and
 * device node. USB ttys can get a by-id link on top. Paths passed between these helpers are
 * relative to devices/ below sysRoot().
 */
#include "support/fake_device_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

namespace vexlor::test {

namespace fs = std::filesystem;

namespace {

void writeAttribute(const fs::path &file, const std::string &value) {
    std::ofstream(file) << value << '\n';
}

// Puts a symlink at the path at, creating missing parent folders. An error from create_directories
// is overwritten, but create_symlink then fails too for want of the folder. It also fails when the
// entry exists, so adding a tty that is still in the tree fails the test.
void link(const fs::path &target, const fs::path &at) {
    std::error_code error;
    fs::create_directories(at.parent_path(), error);
    fs::create_symlink(target, at, error);
    if (error) {
        ADD_FAILURE() << "symlink " << at << ": " << error.message();
    }
}

} // namespace

FakeDeviceTree::FakeDeviceTree() {
    std::string pattern = (fs::temp_directory_path() / "vexlor-devices-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    root_ = pattern;
    fs::create_directories(sysRoot() + "/class/tty");
    fs::create_directories(devRoot());
}

FakeDeviceTree::~FakeDeviceTree() {
    // With an error_code a failed clean-up cannot throw out of the destructor. Links are deleted
    // as links, not followed.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// A device folder with its subsystem link and, when driver is not empty, its driver link. One
// device may carry several ttys (the legacy placeholders share one platform device).
std::string FakeDeviceTree::makeDevice(const std::string &path, const std::string &subsystem,
                                       const std::string &driver) {
    const fs::path dir = fs::path(sysRoot()) / "devices" / path;
    // The subsystem link marks a device already made. A second call keeps the first call's
    // subsystem and driver, since creating the same links again would fail.
    if (fs::exists(dir / "subsystem")) {
        return path;
    }
    fs::create_directories(dir);
    const fs::path bus = fs::path(sysRoot()) / "bus" / subsystem;
    fs::create_directories(bus / "drivers");
    link(bus, dir / "subsystem");
    if (!driver.empty()) {
        fs::create_directories(bus / "drivers" / driver);
        link(bus / "drivers" / driver, dir / "driver");
    }
    return path;
}

void FakeDeviceTree::addTty(const std::string &tty, const std::string &deviceDir,
                            const std::optional<std::string> &type) {
    const fs::path devices = fs::path(sysRoot()) / "devices";
    // For ttyS0 on pnp0/00:00 this gives devices/pnp0/00:00/tty/ttyS0; without a device it is
    // devices/virtual/tty/ttyS0.
    const fs::path dir =
        deviceDir.empty() ? devices / "virtual" / "tty" / tty : devices / deviceDir / "tty" / tty;
    fs::create_directories(dir);
    writeAttribute(dir / "dev", "188:0");
    if (type) {
        writeAttribute(dir / "type", *type);
    }
    if (!deviceDir.empty()) {
        link(devices / deviceDir, dir / "device");
    }
    link(dir, fs::path(sysRoot()) / "class" / "tty" / tty);
    std::ofstream(fs::path(devRoot()) / tty).put('\0');
}

void FakeDeviceTree::addByIdLink(const std::string &tty, const std::string &byId) {
    if (!byId.empty()) {
        // The target is relative to serial/by-id, so ../../ttyUSB0 leads back to devRoot().
        // remove() compares its last component with the tty name.
        link(fs::path("../..") / tty, fs::path(devRoot()) / "serial" / "by-id" / byId);
    }
}

std::string FakeDeviceTree::addUsbDevice(const UsbAttributes &usb) {
    // The count goes up first: the first device is 1-1, the second 1-2. Callers build the
    // interface name from usbCount_, so they must do so after this call.
    const std::string usbDevice = "pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(++usbCount_);
    makeDevice(usbDevice, "usb", "usb");
    const fs::path dir = fs::path(sysRoot()) / "devices" / usbDevice;
    writeAttribute(dir / "idVendor", usb.vendorId);
    writeAttribute(dir / "idProduct", usb.productId);
    writeAttribute(dir / "manufacturer", usb.vendor);
    writeAttribute(dir / "product", usb.product);
    writeAttribute(dir / "serial", usb.serial);
    return usbDevice;
}

void FakeDeviceTree::addUsbSerial(const std::string &tty, const UsbAttributes &usb,
                                  const std::string &byId, const std::string &driver) {
    const std::string usbDevice = addUsbDevice(usb);
    // The first converter as ttyUSB0 ends in 1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0: USB device,
    // interface, usb-serial port, then the tty's class folder.
    const std::string interface =
        makeDevice(usbDevice + "/1-" + std::to_string(usbCount_) + ":1.0", "usb", driver);
    addTty(tty, makeDevice(interface + "/" + tty, "usb-serial", driver), std::nullopt);
    addByIdLink(tty, byId);
}

void FakeDeviceTree::addAcm(const std::string &tty, const UsbAttributes &usb,
                            const std::string &byId) {
    const std::string usbDevice = addUsbDevice(usb);
    addTty(tty,
           makeDevice(usbDevice + "/1-" + std::to_string(usbCount_) + ":1.0", "usb", "cdc_acm"),
           std::nullopt);
    addByIdLink(tty, byId);
}

void FakeDeviceTree::addUart(const std::string &tty, std::optional<std::string> type,
                             const std::string &driver, bool serialBase) {
    // The PNP address takes the last character of the tty name: ttyS1 becomes pnp0/00:01. All
    // serial8250 ttys share one platform device.
    const std::string hardware =
        driver == "serial8250" ? "platform/serial8250" : "pnp0/00:0" + tty.substr(tty.size() - 1);
    std::string device = makeDevice(hardware, driver == "serial8250" ? "platform" : "pnp", driver);
    if (serialBase) {
        // Each level is nested in the one before, so the tty's device link ends at the port level:
        // ttyS1 gets pnp0/00:01/ttyS1:0/ttyS1:0.0.
        device = makeDevice(device + "/" + tty + ":0", "serial-base", "ctrl");
        device = makeDevice(device + "/" + tty + ":0.0", "serial-base", "port");
    }
    addTty(tty, device, type);
}

void FakeDeviceTree::addVirtual(const std::string &tty) {
    addTty(tty, "", std::nullopt);
}

// Leaves the folder under devices/ in place. Errors are ignored, so a tty without some of these
// entries can be removed as well.
void FakeDeviceTree::remove(const std::string &tty) {
    std::error_code ignored;
    fs::remove(fs::path(sysRoot()) / "class" / "tty" / tty, ignored);
    fs::remove(fs::path(devRoot()) / tty, ignored);
    // Without a by-id folder the iterator's constructor sets the error and the loop does not run.
    for (fs::directory_iterator it(fs::path(devRoot()) / "serial" / "by-id", ignored), end;
         !ignored && it != end; it.increment(ignored)) {
        std::error_code error;
        if (fs::read_symlink(it->path(), error).filename() == tty) {
            fs::remove(it->path(), error);
        }
    }
}

} // namespace vexlor::test
