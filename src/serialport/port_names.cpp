/*
 * Holds the process-wide port choices and turns port numbers and names into devices and labels.
 * currentPorts combines a fresh discovery with copies of the stored choices into one overview; the
 * label and resolve functions work on the overview they are given, so several answers can come
 * from the same snapshot. Names are tried as a port number first, then as a device name. The
 * setters must run before currentPorts for their values to count.
 */
#include "serialport/port_names.h"
#include "serialport/virtual_port.h"

#include <filesystem>
#include <mutex>

namespace vexlor {

namespace {

std::mutex userMutex;
UserPortAssignment userChoice;    // guarded by userMutex
RememberedPorts rememberedChoice; // guarded by userMutex

// "/dev/pts/3" -> "pts/3", a by-id link -> its name; anything else as it is.
std::string shownDevice(const std::string &device) {
    // Tested before the general prefix, because a by-id path normally starts with "/dev/" as well
    // and would otherwise keep its "serial/by-id/" part.
    const std::string byId = "/serial/by-id/";
    if (const auto at = device.find(byId); at != std::string::npos) {
        return device.substr(at + byId.size());
    }
    const std::string dev = "/dev/";
    return device.rfind(dev, 0) == 0 ? device.substr(dev.size()) : device;
}

} // namespace

std::string portDisplayName(int number) {
    return "COM" + std::to_string(number);
}

void setUserPortAssignment(const UserPortAssignment &user) {
    const std::lock_guard lock(userMutex);
    userChoice = user;
}

UserPortAssignment userPortAssignment() {
    // The copy is made while the lock is held, so callers can use the result without locking.
    const std::lock_guard lock(userMutex);
    return userChoice;
}

void setRememberedPorts(const RememberedPorts &remembered) {
    const std::lock_guard lock(userMutex);
    rememberedChoice = remembered;
}

RememberedPorts rememberedPorts() {
    const std::lock_guard lock(userMutex);
    return rememberedChoice;
}

PortOverview currentPorts() {
    PortOverview overview;
    overview.devices = discoverSerialDevices(discoveryRootsFromEnvironment());
    // Each getter takes and releases the mutex by itself, so it is not held during discovery or
    // assignment. The mutex is not recursive: holding it around these calls would deadlock.
    overview.ports = assignPorts(overview.devices, userPortAssignment(), processEnvironment(),
                                 rememberedPorts());
    return overview;
}

std::string portDeviceName(int number) {
    if (number < kFirstPortNumber || number > kLastPortNumber) {
        return {};
    }
    // Every call runs the discovery anew; for several ports, one currentPorts result spares the
    // repeats.
    return currentPorts().ports[static_cast<std::size_t>(number - 1)].device;
}

std::string portLabel(int number, const PortOverview &overview) {
    std::string label = portDisplayName(number);
    if (number < kFirstPortNumber || number > kLastPortNumber) {
        return label;
    }
    const AssignedPort &port = overview.ports[static_cast<std::size_t>(number - 1)];
    if (port.device.empty()) {
        return label;
    }
    label += " \u2014 ";
    // The port is fixed to something discovery did not list, so there is no name or description to
    // show, only the entry itself.
    if (port.deviceIndex < 0) {
        return label + shownDevice(port.device);
    }
    // deviceIndex counts into the devices of the same overview; ports and devices from different
    // discoveries must not be mixed.
    const SerialDeviceInfo &device = overview.devices[static_cast<std::size_t>(port.deviceIndex)];
    label += device.name;
    if (const std::string description = shortDescription(device); !description.empty()) {
        label += " (" + description + ")";
    }
    return label;
}

int parsePortNumber(const std::string &text) {
    // Exactly "COM" in any case and one digit 1..8: "COM01", "COM9" and " COM1" are no names.
    if (text.size() != 4) {
        return 0;
    }
    auto upper = [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    };
    if (upper(text[0]) != 'C' || upper(text[1]) != 'O' || upper(text[2]) != 'M') {
        return 0;
    }
    // Characters that are no digits fall outside the range too: '/' gives -1 and 'A' gives 17,
    // both answered with 0.
    const int number = text[3] - '0';
    return (number >= kFirstPortNumber && number <= kLastPortNumber) ? number : 0;
}

ResolvedPort resolvePortNumber(int number, const PortOverview &overview) {
    ResolvedPort resolved;
    resolved.number = number;
    if (number >= kFirstPortNumber && number <= kLastPortNumber) {
        resolved.device = overview.ports[static_cast<std::size_t>(number - 1)].device;
    }
    // Reached for a number out of range as well as for a port without a device, so the result has
    // either a device or an error.
    if (resolved.device.empty()) {
        resolved.error = portDisplayName(number) +
                         " has no device: none is detected for it, "
                         "none is chosen, VEXLOR_COM" +
                         std::to_string(number) + " is not set";
    }
    return resolved;
}

ResolvedPort resolvePortName(const std::string &text, const PortOverview &overview,
                             const DiscoveryRoots &roots) {
    // Port names win over device names: "com3" means whatever the assignment gives COM3, even if a
    // device is itself called that.
    if (const int number = parsePortNumber(text); number > 0) {
        return resolvePortNumber(number, overview);
    }
    return resolveDeviceName(text, overview, roots);
}

ResolvedPort resolveDeviceName(const std::string &text, const PortOverview &overview,
                               const DiscoveryRoots &roots) {
    ResolvedPort resolved;
    // A path, a virtual port's name or a Windows device name (\\.\COM12) is taken as given.
    if (text.find('/') != std::string::npos || isVirtualPortName(text) ||
        text.rfind("\\\\.\\", 0) == 0) {
        resolved.device = text;
        return resolved;
    }
    for (const SerialDeviceInfo &device : overview.devices) {
        if (!text.empty() && namesDevice(text, device)) {
            resolved.device = device.path;
            return resolved;
        }
    }
    // Names the discovery does not list (a by-id link of a device it skipped, a pseudo-terminal
    // under the device root) still name a device when it is there.
    namespace fs = std::filesystem;
    // With an error code, exists answers false on a failed lookup instead of throwing.
    std::error_code error;
    // The by-id directory is tried first, so a stable link wins over a node of the same name.
    for (const fs::path &candidate :
         {fs::path(roots.dev) / "serial" / "by-id" / text, fs::path(roots.dev) / text}) {
        // Empty text would name the directories themselves, and "." or ".." would also exist;
        // neither may pass as a device.
        if (!text.empty() && text[0] != '.' && fs::exists(candidate, error)) {
            resolved.device = candidate.string();
            return resolved;
        }
    }
    resolved.error = "'" + text + "' is neither COM1..COM8, a device path nor the name of a " +
                     "serial device (see \"vexlor-cli ports\")";
    return resolved;
}

} // namespace vexlor
