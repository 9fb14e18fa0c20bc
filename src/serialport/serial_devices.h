#pragma once
// The serial devices present on this machine, as the operating system describes them.
//
// Discovery only reads directory entries, links and small attribute files; it never opens a
// device, so it is safe to call on the user-interface thread and cheap enough to repeat when
// devices come and go (a few dozen small reads). The roots are parameters so that tests (and
// containers) can point it at a prepared tree.

#include <string>
#include <vector>

namespace vexlor {

struct SerialDeviceInfo {
    enum class Kind {
        Usb,  // a USB serial converter or a USB modem (CDC ACM)
        Uart, // a serial port of the machine itself
    };
    Kind kind = Kind::Uart;
    std::string name;      // "ttyUSB0"
    std::string path;      // "/dev/ttyUSB0" (under the device root)
    std::string byIdName;  // "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", or empty
    std::string byIdPath;  // the stable link to the device, or empty
    std::string driver;    // "ftdi_sio", "cdc_acm", "serial", ...
    std::string vendorId;  // USB only, four hex digits
    std::string productId; // USB only
    std::string vendor;    // the manufacturer string of a USB device
    std::string product;   // "FT232R USB UART"; for a UART its type, e.g. "16550A UART"
    std::string serial;    // the serial number of a USB device
    // Where the hardware sits, as sysfs names it below its root ("devices/pnp0/00:05", the USB
    // interface "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0"): the same after a reboot or
    // a replug into the same socket, whatever tty number the device gets. Empty where unknown.
    std::string sysfsId;
};

struct DiscoveryRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
};

// The roots named by VEXLOR_SYS_ROOT and VEXLOR_DEV_ROOT when set and non-empty, else /sys, /dev.
DiscoveryRoots discoveryRootsFromEnvironment();

// Whether the system itself names its serial ports COMn, so that COM9, COM10 and beyond are the
// names of devices (Windows); elsewhere COMn is only one of the selectors' COM1..COM8.
bool systemNamesComPorts();

// USB devices first, in the order of their stable by-id names (those without one after, by
// name), then the UARTs by number. Empty where the roots hold no serial devices.
std::vector<SerialDeviceInfo> discoverSerialDevices(const DiscoveryRoots &roots);

// What the port selectors show after the device's name: the product, else the vendor, else the
// driver; e.g. "FT232R USB UART".
std::string shortDescription(const SerialDeviceInfo &device);

// Everything known, for the Ports dialog and `vexlor-cli ports`:
// "FTDI FT232R USB UART, serial A50285BI, 0403:6001, driver ftdi_sio".
std::string fullDescription(const SerialDeviceInfo &device);

} // namespace vexlor
