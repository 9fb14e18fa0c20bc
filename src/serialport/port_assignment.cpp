/*
 * Distributes the discovered devices over the ports in passes of falling priority: fixed entries,
 * system-numbered devices, remembered devices, then whatever is left. The passes share the port
 * table and the claimed flags: a port whose source is no longer None is skipped by later passes,
 * and a claimed device is not given out automatically again. The order of the passes is therefore
 * the precedence itself. rememberPorts then turns the result into the memory that the caller
 * passes to the next assignment.
 */
#include "serialport/port_assignment.h"

#include <cstdlib>

namespace vexlor {

namespace {

std::string environmentName(int number) {
    return "VEXLOR_COM" + std::to_string(number);
}

// n for a device named "COMn" by the system (n without leading zeros), else 0.
int parseSystemPortNumber(const std::string &name) {
    // At most eight characters leave five digits, so the number below cannot overflow an int.
    // Refusing a leading zero also rules out "COM0", which keeps 0 free to mean no number.
    if (name.size() < 4 || name.size() > 8 || name.compare(0, 3, "COM") != 0 || name[3] == '0') {
        return 0;
    }
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return 0;
        }
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// The index of the first device the entry names, in discovery order, or -1.
int findDevice(const std::string &entry, const std::vector<SerialDeviceInfo> &devices) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (namesDevice(entry, devices[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

EnvironmentLookup processEnvironment() {
    return [](const std::string &name) {
        const char *value = std::getenv(name.c_str());
        return value != nullptr ? std::string(value) : std::string();
    };
}

bool namesDevice(const std::string &entry, const SerialDeviceInfo &device) {
    if (entry.empty()) {
        return false;
    }
    return entry == device.path || entry == device.name ||
           (!device.byIdName.empty() && (entry == device.byIdName || entry == device.byIdPath));
}

std::string deviceForEntry(const std::string &entry, const std::vector<SerialDeviceInfo> &devices) {
    const int index = findDevice(entry, devices);
    // An entry with a slash is kept as written even when it matches a device, so a by-id path
    // stays a by-id path and is not replaced by the tty path behind it.
    if (index >= 0 && entry.find('/') == std::string::npos) {
        return devices[static_cast<std::size_t>(index)].path;
    }
    return entry;
}

// The prefixes keep the three kinds of identity apart, so equal text from two different sources
// never compares as the same device.
std::string deviceIdentity(const SerialDeviceInfo &device) {
    if (!device.byIdName.empty()) {
        return "by-id:" + device.byIdName;
    }
    if (!device.sysfsId.empty()) {
        return "sysfs:" + device.sysfsId;
    }
    return "name:" + device.name;
}

PortAssignment assignPorts(const std::vector<SerialDeviceInfo> &devices,
                           const UserPortAssignment &user, const EnvironmentLookup &environment,
                           const RememberedPorts &remembered) {
    PortAssignment ports;
    std::vector<bool> claimed(devices.size(), false);
    // An entry that matches no discovered device still fixes the port: device holds the entry as
    // given and deviceIndex stays -1. Two ports may be fixed to the same device, since claimed
    // holds back only the automatic passes.
    auto fix = [&](AssignedPort &port, AssignedPort::Source source, const std::string &entry) {
        port.source = source;
        port.device = deviceForEntry(entry, devices);
        port.deviceIndex = findDevice(entry, devices);
        if (port.deviceIndex >= 0) {
            claimed[static_cast<std::size_t>(port.deviceIndex)] = true;
        }
    };
    auto give = [&](AssignedPort &port, std::size_t device) {
        port.source = AssignedPort::Source::Automatic;
        port.device = devices[device].path;
        port.deviceIndex = static_cast<int>(device);
        claimed[device] = true;
    };
    // All fixed entries are settled before anything automatic, so that a device chosen for COM8 is
    // already claimed when COM1 looks for one.
    for (int i = 0; i < kPortCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (const std::string value = environment(environmentName(i + 1)); !value.empty()) {
            fix(ports[at], AssignedPort::Source::Environment, value);
        } else if (!user[at].empty()) {
            fix(ports[at], AssignedPort::Source::User, user[at]);
        }
    }
    // Ports the system numbers itself (Windows' COMn) keep their numbers: such a device goes to
    // its own port when that is free, and never to another one.
    std::vector<bool> numbered(devices.size(), false);
    for (std::size_t d = 0; d < devices.size(); ++d) {
        const int number = parseSystemPortNumber(devices[d].name);
        numbered[d] = number > 0;
        // For number 0 this wraps to a huge index; the range tests come first in the condition
        // below, so ports is not read with it.
        const auto at = static_cast<std::size_t>(number - 1);
        if (number < 1 || number > kPortCount || claimed[d] ||
            ports[at].source != AssignedPort::Source::None) {
            continue;
        }
        give(ports[at], d);
    }
    // A device present again takes the port that remembers it; a port whose device is absent is
    // kept for it while other ports are free.
    std::vector<std::string> identities;
    // Runs parallel to devices: identities[d] belongs to devices[d].
    for (const SerialDeviceInfo &device : devices) {
        identities.push_back(deviceIdentity(device));
    }
    std::array<bool, kPortCount> kept{};
    for (std::size_t at = 0; at < ports.size(); ++at) {
        if (ports[at].source != AssignedPort::Source::None || remembered[at].empty()) {
            continue;
        }
        bool present = false;
        for (std::size_t d = 0; d < devices.size(); ++d) {
            if (identities[d] != remembered[at] || numbered[d]) {
                continue;
            }
            present = true;
            if (!claimed[d]) {
                give(ports[at], d);
            }
            break;
        }
        // True only when the remembered device is absent. If it is present but claimed by another
        // port, this port counts as free and may get a new device in the first round below.
        kept[at] = !present;
    }
    // Shared by both rounds: the second goes on where the first stopped, as every device before it
    // is claimed or numbered.
    std::size_t next = 0;
    auto giveNextTo = [&](bool keptPorts) {
        for (std::size_t at = 0; at < ports.size(); ++at) {
            if (ports[at].source != AssignedPort::Source::None || kept[at] != keptPorts) {
                continue;
            }
            while (next < devices.size() && (claimed[next] || numbered[next])) {
                ++next;
            }
            if (next == devices.size()) {
                return;
            }
            give(ports[at], next);
        }
    };
    // With COM1 kept for an absent adapter and two new devices, COM2 and COM3 get them if they are
    // free; COM1 is used only when no other port is left.
    giveNextTo(false);
    giveNextTo(true);
    return ports;
}

RememberedPorts rememberPorts(const PortAssignment &ports,
                              const std::vector<SerialDeviceInfo> &devices,
                              const RememberedPorts &before) {
    RememberedPorts after = before;
    for (std::size_t at = 0; at < ports.size(); ++at) {
        const AssignedPort &port = ports[at];
        // Devices numbered by the system need no memory, as their name already decides the port.
        // Fixed ports are passed over too, so their earlier memory survives.
        if (port.source != AssignedPort::Source::Automatic || port.deviceIndex < 0 ||
            parseSystemPortNumber(devices[static_cast<std::size_t>(port.deviceIndex)].name) > 0) {
            continue;
        }
        const std::string identity =
            deviceIdentity(devices[static_cast<std::size_t>(port.deviceIndex)]);
        // Clearing comes before storing, or the port would wipe its own new entry. If two devices
        // have swapped ports, the first port clears the second's entry, and the second then stores
        // its own.
        for (std::string &other : after) {
            if (other == identity) {
                other.clear();
            }
        }
        after[at] = identity;
    }
    return after;
}

std::string sourceText(int number, const AssignedPort &port) {
    switch (port.source) {
    case AssignedPort::Source::Environment:
        return environmentName(number);
    case AssignedPort::Source::User:
        return "user";
    case AssignedPort::Source::Automatic:
        return "automatic";
    case AssignedPort::Source::None:
        break;
    }
    return "none";
}

} // namespace vexlor
