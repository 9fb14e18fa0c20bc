#pragma once
// Who else uses a serial device, and why it could not be opened, in words a user can act on.
//
// On Linux the holders are found by scanning /proc/*/fd; elsewhere (or without /proc access)
// the list is empty and the texts do without names.

#include <string>
#include <vector>

#include "serialport/serial_port.h"

namespace vexlor {

struct DeviceUser {
    int pid = 0;
    std::string command; // the process's name as the system keeps it; may be empty
};

// Processes other than this one that have device open (symbolic links followed). For a
// pseudo-terminal the process holding its master is left out: it is the other end of the line,
// not a second reader of it.
std::vector<DeviceUser> deviceUsers(const std::string &device);

// "PID 4242 (cat)", several joined by ", ".
std::string describeUsers(const std::vector<DeviceUser> &users);

// True when a and b name the same device: the same path once symbolic links are resolved (or
// the same file). Names that do not exist compare as text.
bool sameDevice(const std::string &a, const std::string &b);

// Whether a device that goes away can come back under this name, to be reopened. A
// pseudo-terminal named by its own /dev/pts/N node cannot: once its far end has closed, the
// number goes to the next terminal opened on the machine (another program's, a new login's),
// which must never be taken over. Every other name can: a USB adapter plugged back in, a
// symbolic link pointed at a new pseudo-terminal.
bool deviceReturnsAtPath(const std::string &device);

// The line after "Cannot open serial port COMn!": the device and the reason, e.g.
// "/dev/ttyUSB0: permission denied; add your user to the dialout group". An error's detail,
// when it has one, is the reason ("rfc2217://lab-pi:2217: host not found (...)").
std::string openFailureReason(const std::string &device, const PortError &error);

} // namespace vexlor
