#include "serialport/device_users.h"

#include "serialport/device_users_system.h"

namespace vexlor {

std::string describeUsers(const std::vector<DeviceUser> &users) {
    std::string text;
    for (const DeviceUser &user : users) {
        if (!text.empty()) {
            text += ", ";
        }
        text += "PID " + std::to_string(user.pid);
        if (!user.command.empty()) {
            text += " (" + user.command + ")";
        }
    }
    return text;
}

std::string openFailureReason(const std::string &device, const PortError &error) {
    if (!error.detail.empty()) {
        return device + ": " + error.detail; // more than the kind can say (a remote port's)
    }
    std::string reason;
    switch (error.kind) {
    case PortErrorKind::NotFound:
        reason = "not found";
        break;
    case PortErrorKind::PermissionDenied:
        reason = device_system::permissionDeniedReason(device);
        break;
    case PortErrorKind::Busy: {
        // Where the system cannot name the holders the list is empty and the words do without.
        const std::vector<DeviceUser> users = deviceUsers(device);
        reason = users.empty() ? "in use by another program" : "in use by " + describeUsers(users);
        break;
    }
    default:
        reason = error.describe();
        break;
    }
    return device + ": " + reason;
}

} // namespace vexlor
