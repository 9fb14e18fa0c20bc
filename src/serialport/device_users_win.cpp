#include "serialport/device_users.h"
#include "serialport/device_users_system.h"

#include <algorithm>
#include <cctype>

namespace vexlor {

// Windows gives no cheap way to name the process holding a COM port; the reasons do without.
std::vector<DeviceUser> deviceUsers(const std::string &) {
    return {};
}

bool deviceReturnsAtPath(const std::string &) {
    return true; // a COM name stays with its adapter
}

bool sameDevice(const std::string &a, const std::string &b) {
    // Device names are case-insensitive there, and \\.\COM3 is COM3.
    auto plain = [](std::string name) {
        if (name.rfind("\\\\.\\", 0) == 0) {
            name.erase(0, 4);
        }
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return name;
    };
    return plain(a) == plain(b);
}

namespace device_system {

// A device's access there is not a group the user can join: the plain words.
std::string permissionDeniedReason(const std::string &) {
    return PortError{PortErrorKind::PermissionDenied, 0}.describe();
}

} // namespace device_system

} // namespace vexlor
