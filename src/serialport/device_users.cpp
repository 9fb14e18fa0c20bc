/*
 * Joins process numbers and names into one line of text; an empty list gives an empty string, a
 * nameless process its number alone.
 */
#include "serialport/device_users.h"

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

} // namespace vexlor
