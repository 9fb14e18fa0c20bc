#pragma once
// What the capture loop tells the host about its ports while a session is active.

#include "serialport/serial_port.h"

#include <chrono>

namespace vexlor {

// Which of a session's two ports something is about.
enum class PortRole { Monitored = 0, Thru = 1 };

// What happened to a port while the session was active; the host learns it through
// TSerial::takePortEvents() and tells the user. SettingsFollowed: the program on a virtual thru
// port changed its line settings and the monitored port was given them (role Monitored; error
// set when the device did not take them).
struct PortStateEvent {
    enum Kind { Lost, Reconnected, SettingsFollowed };
    Kind kind = Lost;
    PortRole role = PortRole::Monitored;
    PortError error; // Lost: why; SettingsFollowed: why the device refused them
    std::chrono::system_clock::time_point when;
    LineSettings settings; // SettingsFollowed: what the program asked for
};

} // namespace vexlor
