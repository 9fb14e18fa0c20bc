// Discovery on Windows, from the list of serial ports the drivers keep in the registry.
//
// Every serial driver (the machine's UARTs, USB converters, USB modems, virtual ports) enters
// each port it serves under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM while the port exists: the value's
// name is the driver's own device name ("\Device\Serial0", "\Device\VCP0", "\Device\USBSER000"),
// its data the COM name Windows gave the port ("COM3"). Reading that key opens no device. The
// port is opened by its COM name as \\.\COMn, which works for any n.
//
// Windows numbers its ports itself, and the user knows them by those numbers: COMn stands for
// the system's COMn (see assignPorts). The roots of DiscoveryRoots name folders of a Linux tree
// and mean nothing here.

#include "serialport/serial_devices.h"

#include <algorithm>
#include <windows.h>

namespace vexlor {

namespace {

// "COM12" -> 12; 0 for any other name.
int comNumber(const std::string &name) {
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0 || name[3] == '0') {
        return 0;
    }
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || number > 100000) {
            return 0;
        }
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

std::string upper(std::string text) {
    for (char &c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

} // namespace

DiscoveryRoots discoveryRootsFromEnvironment() {
    return {};
}

bool systemNamesComPorts() {
    return true; // the serial drivers name their ports COMn
}

std::vector<SerialDeviceInfo> discoverSerialDevices(const DiscoveryRoots &) {
    std::vector<SerialDeviceInfo> devices;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return devices; // no serial port has ever been present
    }
    for (DWORD index = 0;; ++index) {
        char valueName[256];
        DWORD nameSize = sizeof valueName;
        char data[64];
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG status = ::RegEnumValueA(key, index, valueName, &nameSize, nullptr, &type,
                                            reinterpret_cast<BYTE *>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS || type != REG_SZ) {
            continue; // too long for a COM name, or not a name at all
        }
        data[std::min<DWORD>(dataSize, sizeof data - 1)] = '\0';
        SerialDeviceInfo info;
        info.name = upper(data);
        if (comNumber(info.name) == 0) {
            continue;
        }
        info.path = "\\\\.\\" + info.name;
        std::string driver(valueName, nameSize);
        if (const auto slash = driver.rfind('\\'); slash != std::string::npos) {
            driver.erase(0, slash + 1);
        }
        info.driver = driver;
        // The USB serial drivers name their devices after the bus; the rest are UARTs of the
        // machine or ports of drivers that do not say.
        const std::string shout = upper(driver);
        info.kind = shout.find("USB") != std::string::npos || shout.find("VCP") != std::string::npos
                        ? SerialDeviceInfo::Kind::Usb
                        : SerialDeviceInfo::Kind::Uart;
        devices.push_back(std::move(info));
    }
    ::RegCloseKey(key);
    std::sort(devices.begin(), devices.end(),
              [](const SerialDeviceInfo &a, const SerialDeviceInfo &b) {
                  return comNumber(a.name) < comNumber(b.name);
              });
    return devices;
}

} // namespace vexlor
