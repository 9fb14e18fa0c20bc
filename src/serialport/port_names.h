#pragma once
// How the port numbers of the selectors (COM1..COM8) map to devices on this platform, and how a
// port typed by a user (COMn, a device path, a device's name) is found.

#include <string>
#include <vector>

#include "serialport/port_assignment.h"
#include "serialport/serial_devices.h"

namespace vexlor {

inline constexpr int kFirstPortNumber = 1;
inline constexpr int kLastPortNumber = 8;

// "COMn" for n = 1..8.
std::string portDisplayName(int number);

// The user's choice in force in this process. The window sets it from its settings, the command
// line from the settings file; until then every port is automatic.
void setUserPortAssignment(const UserPortAssignment &user);
UserPortAssignment userPortAssignment();
// The automatic numbers given before, in force in this process: loaded from the settings by the
// window and the command line alike; until then none.
void setRememberedPorts(const RememberedPorts &remembered);
RememberedPorts rememberedPorts();

// The devices present now and the ports' assignment (port_assignment.h) from the process's
// environment, the user's choice, the remembered numbers and discovery under
// discoveryRootsFromEnvironment().
struct PortOverview {
    std::vector<SerialDeviceInfo> devices;
    PortAssignment ports;
};
PortOverview currentPorts();

// The device opened for COMn, as currentPorts() assigns it; empty when COMn has no device or
// the number is outside 1..8.
std::string portDeviceName(int number);

// What a selector shows for COMn: "COM1 — ttyUSB0 (FT232R USB UART)" for a discovered device,
// "COM2 — pts/3" for another device, "COM3" for none.
std::string portLabel(int number, const PortOverview &overview);

#ifdef _WIN32
// The platform's own device for COMn, defined by the Windows serial backend (\\.\COMn), where
// the system names its ports itself. Other platforms have no such names.
std::string defaultPortDevice(int number);
#endif

// Parses "COMn" (any case, n = 1..8); returns 0 when text is not such a name.
int parsePortNumber(const std::string &text);

// A port as typed on a command line: "COMn" (number set, device its assignment), a path or a
// Windows device name "\\.\COMn" (taken as given), a by-id name or a tty name of a discovered
// device (its path), or another name under the device root ("ttyV0"). error says why text names no
// device.
struct ResolvedPort {
    int number = 0; // 1..8 for COMn, otherwise 0
    std::string device;
    std::string error;
};
ResolvedPort resolvePortName(const std::string &text, const PortOverview &overview,
                             const DiscoveryRoots &roots);
// COMn (n = 1..8) as overview assigns it: what resolvePortName() makes of "COMn", for a caller
// that has the number already.
ResolvedPort resolvePortNumber(int number, const PortOverview &overview);
// text as the name of a device, never as one of the selectors' numbers: what resolvePortName()
// makes of anything but "COMn", for a caller that has already told the two apart. Where the
// system names its ports COMn (Windows), "COM1" here is the system's COM1 as discovery lists it,
// whatever the selectors' COM1 stands for (VEXLOR_COM1 may point elsewhere).
ResolvedPort resolveDeviceName(const std::string &text, const PortOverview &overview,
                               const DiscoveryRoots &roots);

} // namespace vexlor
