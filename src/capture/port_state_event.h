#pragma once
// What the capture loop tells the host about its ports while a session is active.

#include "serialport/serial_port.h"

#include <chrono>

namespace vexlor {

// Which of a session's two ports something is about.
enum class PortRole { Monitored = 0, Thru = 1 };

// What happened to a port while the session was active; the host learns it through
// TSerial::takePortEvents() and tells the user.
struct PortStateEvent {
    enum Kind { Lost, Reconnected };
    Kind kind = Lost;
    PortRole role = PortRole::Monitored;
    PortError error; // Lost: why
    std::chrono::system_clock::time_point when;
};

} // namespace vexlor
