#pragma once
// Which device each of COM1..COM8 stands for. Pure: the devices, the user's choice, the numbers
// given before and the environment are parameters, so that the window, the command line and the
// tests compute the same answer from the same inputs.
//
// Precedence, per port: VEXLOR_COM<n> (when set and non-empty), then the user's choice (the
// Ports dialog, saved in the settings), then the automatic one. Where the system numbers its
// ports itself (Windows: devices named "COMn"), a device named COMn is COMn's automatic device
// and no other port's. Elsewhere automatic numbers are kept once given: a session saved as COM3
// must open the same device next week, however many adapters were plugged in meanwhile. So a
// device present now takes the port that remembers it (by its lasting identity, see
// deviceIdentity); the devices left, in discovery order (USB first, by stable name, then the
// machine's UARTs), take the ports that remember nothing; only when those run out do they take
// over ports kept for devices that are absent. A port with none of these has no device.
//
// Remembering is the caller's part: rememberPorts gives the memory after an assignment, and the
// window keeps it in its settings (port_settings.h).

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

// What each port's automatic device was when it was last given one (index 0 = COM1): that
// device's identity, empty for a port that was never given one.
using RememberedPorts = std::array<std::string, kPortCount>;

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

// What a device is known by from one plug to the next: "by-id:<by-id name>" when udev gives it
// a stable link (the adapter's make and serial number), else "sysfs:<sysfsId>" (the socket or
// the machine's own port), else "name:<tty name>".
std::string deviceIdentity(const SerialDeviceInfo &device);

PortAssignment assignPorts(const std::vector<SerialDeviceInfo> &devices,
                           const UserPortAssignment &user, const EnvironmentLookup &environment,
                           const RememberedPorts &remembered = {});

// The memory after an assignment: each port that has an automatic device now remembers that
// device (and no other port does any longer); the others keep what they remembered, so that a
// device unplugged, or chosen by the user for a while, finds its number again.
RememberedPorts rememberPorts(const PortAssignment &ports,
                              const std::vector<SerialDeviceInfo> &devices,
                              const RememberedPorts &before);

// "automatic", "user", "VEXLOR_COM3", "none".
std::string sourceText(int number, const AssignedPort &port);

} // namespace vexlor
