// Discovery on Linux, from sysfs and the links udev keeps under /dev/serial/by-id.
//
// Every tty the kernel knows has an entry in <sys>/class/tty. Only those with a `device` link sit
// on real hardware; virtual consoles, ptmx and the like have none and are skipped. The device
// link leads to:
//   - a USB serial converter: the usb-serial port (its driver, e.g. ftdi_sio), under the USB
//     interface, under the USB device whose attributes (idVendor, idProduct, manufacturer,
//     product, serial) describe it;
//   - a USB modem: the USB interface itself (driver cdc_acm), under the USB device;
//   - a UART of the machine: a platform, PNP or PCI device (on newer kernels behind two
//     serial-base levels, "port" and "ctrl", that say nothing about the hardware).
//
// Which ttyS* are real: the 8250 driver registers a fixed number of ttyS entries whether or not a
// UART answers at their address, so most PCs list ttyS0..ttyS3 (or more) of which few exist.
// The kernel records what it found in the tty's `type` attribute: 0 (PORT_UNKNOWN) means no
// UART was detected, and opening such a port fails or hangs on nothing. So a ttyS* counts when
// its `type` is not 0; where `type` cannot be read, when its driver is not the legacy
// "serial8250" placeholder driver. Other tty names with a device link (ttyAMA, ttymxc, ...)
// are UARTs of their own drivers and always count.

#include "serialport/serial_devices.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace vexlor {

namespace fs = std::filesystem;

namespace {

// The first line of a small attribute file, without trailing white space; empty when unreadable.
std::string readAttribute(const fs::path &file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return {};
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' ||
                             line.back() == '\t')) {
        line.pop_back();
    }
    return line;
}

// The last part of where a link points ("../../bus/usb/drivers/ftdi_sio" -> "ftdi_sio").
std::string linkName(const fs::path &link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

bool isInside(const fs::path &path, const fs::path &root) {
    const std::string p = path.string();
    const std::string r = root.string();
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

// The device and its ancestors, nearest first, as far as they lie inside the sysfs root.
std::vector<fs::path> deviceChain(const fs::path &device, const fs::path &sysRoot) {
    std::vector<fs::path> chain;
    std::error_code error;
    fs::path at = fs::canonical(device, error);
    const fs::path root = fs::canonical(sysRoot, error);
    if (error) {
        return chain;
    }
    for (int depth = 0; depth < 8 && isInside(at, root); ++depth) {
        chain.push_back(at);
        at = at.parent_path();
    }
    return chain;
}

// Names the kernel gives the UART types it detects (PORT_* of serial_core.h).
std::string uartTypeName(const std::string &type) {
    static const std::map<std::string, std::string> names = {
        {"1", "8250"},   {"2", "16450"},   {"3", "16550"}, {"4", "16550A"},
        {"6", "16650"},  {"7", "16650V2"}, {"8", "16750"}, {"10", "16C950"},
        {"11", "16654"}, {"12", "16850"},  {"13", "RSA"},
    };
    const auto it = names.find(type);
    return it != names.end() ? it->second : "type " + type;
}

// "ttyUSB10" after "ttyUSB9": the text before the number, then the number.
bool naturalLess(const std::string &a, const std::string &b) {
    auto split = [](const std::string &s) {
        std::size_t digits = s.size();
        while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') {
            --digits;
        }
        const std::string number = s.substr(digits);
        return std::make_pair(s.substr(0, digits),
                              number.empty() ? -1L : std::strtol(number.c_str(), nullptr, 10));
    };
    return split(a) < split(b);
}

// tty name -> by-id link name; the first name in order when several lead to one device.
std::map<std::string, std::string> byIdNames(const fs::path &devRoot) {
    std::map<std::string, std::string> names;
    std::error_code error;
    std::vector<std::string> links;
    for (fs::directory_iterator it(devRoot / "serial" / "by-id", error), end; !error && it != end;
         it.increment(error)) {
        links.push_back(it->path().filename().string());
    }
    std::sort(links.begin(), links.end());
    for (const std::string &link : links) {
        const std::string target = linkName(devRoot / "serial" / "by-id" / link);
        if (!target.empty()) {
            names.emplace(target, link);
        }
    }
    return names;
}

// Fills in what the device chain tells; false when the tty is not a usable serial device.
bool describe(const fs::path &ttyEntry, const fs::path &sysRoot, SerialDeviceInfo &info) {
    std::error_code error;
    if (!fs::exists(ttyEntry / "device", error)) {
        return false;
    }
    const std::vector<fs::path> chain = deviceChain(ttyEntry / "device", sysRoot);
    std::error_code rootError;
    const fs::path root = fs::canonical(sysRoot, rootError);
    for (const fs::path &level : chain) {
        const std::string subsystem = linkName(level / "subsystem");
        if (subsystem == "usb" || subsystem == "usb-serial") {
            info.kind = SerialDeviceInfo::Kind::Usb;
        }
        // The hardware's place: the device itself, or for a usb-serial port (whose level is
        // named after its tty) the USB interface above it.
        if (info.sysfsId.empty() && subsystem != "usb-serial" && !rootError) {
            info.sysfsId = level.lexically_relative(root).string();
        }
        if (info.driver.empty() && subsystem != "serial-base" && fs::exists(level / "driver")) {
            info.driver = linkName(level / "driver");
        }
        if (info.kind == SerialDeviceInfo::Kind::Usb && fs::exists(level / "idVendor", error)) {
            info.vendorId = readAttribute(level / "idVendor");
            info.productId = readAttribute(level / "idProduct");
            info.vendor = readAttribute(level / "manufacturer");
            info.product = readAttribute(level / "product");
            info.serial = readAttribute(level / "serial");
            break;
        }
    }
    if (info.kind == SerialDeviceInfo::Kind::Usb) {
        return true;
    }
    const std::string type = readAttribute(ttyEntry / "type");
    if (info.name.rfind("ttyS", 0) == 0) {
        if (type.empty() ? info.driver == "serial8250" : type == "0") {
            return false;
        }
    }
    if (!type.empty() && type != "0") {
        info.product = uartTypeName(type) + " UART";
    }
    return true;
}

} // namespace

DiscoveryRoots discoveryRootsFromEnvironment() {
    DiscoveryRoots roots;
    if (const char *sys = std::getenv("VEXLOR_SYS_ROOT"); sys != nullptr && *sys != '\0') {
        roots.sys = sys;
    }
    if (const char *dev = std::getenv("VEXLOR_DEV_ROOT"); dev != nullptr && *dev != '\0') {
        roots.dev = dev;
    }
    return roots;
}

bool systemNamesComPorts() {
    return false; // COMn is ours: the selectors' COM1..COM8
}

std::vector<SerialDeviceInfo> discoverSerialDevices(const DiscoveryRoots &roots) {
    const fs::path sysRoot(roots.sys);
    const fs::path devRoot(roots.dev);
    const std::map<std::string, std::string> byId = byIdNames(devRoot);

    std::vector<SerialDeviceInfo> devices;
    std::error_code error;
    for (fs::directory_iterator it(sysRoot / "class" / "tty", error), end; !error && it != end;
         it.increment(error)) {
        SerialDeviceInfo info;
        info.name = it->path().filename().string();
        if (!describe(it->path(), sysRoot, info)) {
            continue;
        }
        // sysfs spells a '/' in a device name as '!'.
        std::string devName = info.name;
        std::replace(devName.begin(), devName.end(), '!', '/');
        info.path = (devRoot / devName).string();
        if (const auto link = byId.find(devName); link != byId.end()) {
            info.byIdName = link->second;
            info.byIdPath = (devRoot / "serial" / "by-id" / link->second).string();
        }
        devices.push_back(std::move(info));
    }

    std::sort(devices.begin(), devices.end(),
              [](const SerialDeviceInfo &a, const SerialDeviceInfo &b) {
                  if (a.kind != b.kind) {
                      return a.kind == SerialDeviceInfo::Kind::Usb;
                  }
                  if (a.byIdName.empty() != b.byIdName.empty()) {
                      return !a.byIdName.empty();
                  }
                  if (a.byIdName != b.byIdName) {
                      return a.byIdName < b.byIdName;
                  }
                  return naturalLess(a.name, b.name);
              });
    return devices;
}

} // namespace vexlor
