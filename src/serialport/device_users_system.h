#pragma once
// What openFailureReason() (device_users.cpp) asks of the platform beside deviceUsers(), one
// implementation per platform (device_users_linux.cpp, device_users_win.cpp).

#include <string>

namespace vexlor::device_system {

// The reason for a device that may not be opened, with what the user can do about it where the
// system lets us say (the group that owns the device).
std::string permissionDeniedReason(const std::string &device);

} // namespace vexlor::device_system
