#pragma once
// Which device each of COM1..COM8 stands for. Pure: the devices, the user's choice and the
// environment are parameters, so that the window, the command line and the tests compute the
// same answer from the same inputs.
//
// Precedence, per port: VEXLOR_COM<n> (when set and non-empty), then the user's choice (the
// Ports dialog, saved in the settings), then the automatic one: the ports left free take the
// discovered devices not claimed by the first two, in discovery order (USB first, by stable
// name, then the machine's UARTs). Where the system numbers its ports itself (Windows: devices
// named "COMn"), a device named COMn is COMn's automatic device and no other port's. A port with
// none of these has no device.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "serialport/serial_devices.h"

namespace vexlor {

inline constexpr int kPortCount = 8; // COM1..COM8

// The user's choice per port (index 0 = COM1): empty for automatic, otherwise a device path, a
// by-id path, a by-id name or a tty name (see namesDevice).
using UserPortAssignment = std::array<std::string, kPortCount>;

struct AssignedPort {
    enum class Source { None, Automatic, User, Environment };
    Source source = Source::None;
    std::string device;   // what opening the port opens; empty: nothing
    int deviceIndex = -1; // into the discovered devices, when the device is one of them
};
using PortAssignment = std::array<AssignedPort, kPortCount>;

// The value of an environment variable, empty when unset.
using EnvironmentLookup = std::function<std::string(const std::string &name)>;
EnvironmentLookup processEnvironment();

// Whether entry names this device: its path, its by-id path or by-id name, or its tty name.
bool namesDevice(const std::string &entry, const SerialDeviceInfo &device);

// The device path (or by-id path) to open for a user's entry: a by-id or tty name becomes the
// discovered device's path; anything else is taken as given.
std::string deviceForEntry(const std::string &entry, const std::vector<SerialDeviceInfo> &devices);

PortAssignment assignPorts(const std::vector<SerialDeviceInfo> &devices,
                           const UserPortAssignment &user, const EnvironmentLookup &environment);

// "automatic", "user", "VEXLOR_COM3", "none".
std::string sourceText(int number, const AssignedPort &port);

} // namespace vexlor
