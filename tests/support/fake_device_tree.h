#pragma once
// A sysfs and /dev look-alike in a temporary folder, for discovery without real hardware: the
// entries, links and attribute files that discovery reads, laid out as the kernel and udev lay
// them out. Device nodes are empty regular files; nothing here is ever opened as a port.

#include <optional>
#include <string>

#include "support/scoped_environment.h"

namespace vexlor::test {

struct UsbAttributes {
    std::string vendorId = "0403";
    std::string productId = "6001";
    std::string vendor = "FTDI";
    std::string product = "FT232R USB UART";
    std::string serial = "A50285BI";
};

class FakeDeviceTree {
public:
    FakeDeviceTree();
    ~FakeDeviceTree(); // removes the folder
    FakeDeviceTree(const FakeDeviceTree &) = delete;
    FakeDeviceTree &operator=(const FakeDeviceTree &) = delete;

    std::string sysRoot() const { return root_ + "/sys"; }
    std::string devRoot() const { return root_ + "/dev"; }

    // A USB serial converter (usb-serial port below the USB interface) with its by-id link when
    // byId is not empty.
    void addUsbSerial(const std::string &tty, const UsbAttributes &usb, const std::string &byId,
                      const std::string &driver = "ftdi_sio");
    // A USB modem: the tty hangs on the USB interface itself, driver cdc_acm.
    void addAcm(const std::string &tty, const UsbAttributes &usb, const std::string &byId);
    // A UART: type is the `type` attribute (nullopt: no such file); driver the hardware's driver
    // ("serial" for PNP, "serial8250" for the legacy placeholders); serialBase puts the newer
    // kernels' "ctrl" and "port" levels in between.
    void addUart(const std::string &tty, std::optional<std::string> type, const std::string &driver,
                 bool serialBase);
    // A tty without a device link (a virtual console, ptmx).
    void addVirtual(const std::string &tty);
    // Unplugs: the class entry, the device node and its by-id link go away.
    void remove(const std::string &tty);

private:
    std::string makeDevice(const std::string &path, const std::string &subsystem,
                           const std::string &driver);
    void addTty(const std::string &tty, const std::string &deviceDir,
                const std::optional<std::string> &type);
    void addByIdLink(const std::string &tty, const std::string &byId);
    // The next USB device on the bus with its attributes; returns its path below devices/.
    std::string addUsbDevice(const UsbAttributes &usb);

    std::string root_;
    int usbCount_ = 0;
};

// Points discovery (VEXLOR_SYS_ROOT, VEXLOR_DEV_ROOT) at the tree for the object's lifetime.
class ScopedDiscoveryRoots {
public:
    ScopedDiscoveryRoots(const std::string &sys, const std::string &dev)
        : sys_("VEXLOR_SYS_ROOT", sys)
        , dev_("VEXLOR_DEV_ROOT", dev) {}
    explicit ScopedDiscoveryRoots(const FakeDeviceTree &tree)
        : ScopedDiscoveryRoots(tree.sysRoot(), tree.devRoot()) {}

private:
    ScopedEnvironment sys_;
    ScopedEnvironment dev_;
};

} // namespace vexlor::test
