#pragma once
// What the capture loop tells the host about its ports while a session is active.

#include "serialport/serial_port.h"

#include <chrono>

namespace vexlor {

// Which of a session's two ports something is about.
enum class PortRole { Monitored = 0, Thru = 1 };

// What happened to a port while the session was active; the host learns it through
// TSerial::takePortEvents() and tells the user.
//
// A lost port's attempts to come back fail for a reason (not present, permission denied, a
// remote host refusing): StillLost tells that reason when the first failed attempt after the
// loss gives it and again only when a later attempt fails for another one, so a port that stays
// away for hours says why once, not twice a second.
//
// MirrorOneWay: line mirroring is on and the port (role) cannot set its DTR and RTS, so the
// other side's inputs reach nothing there; told once per open.
//
// SettingsFollowed: the program on a virtual thru port changed its line settings and the
// monitored port was given them (role Monitored; error set when the device did not take them).
//
// LineControlRefused: a line control the host asked for (line_command.h) was not carried out;
// control names it (DtrOn ... BreakSent) and error says why.
struct PortStateEvent {
    enum Kind { Lost, StillLost, Reconnected, SettingsFollowed, MirrorOneWay, LineControlRefused };
    Kind kind = Lost;
    PortRole role = PortRole::Monitored;
    PortError error; // Lost: why it went; StillLost: why it does not come back; SettingsFollowed:
                     // why the device refused them
    std::chrono::system_clock::time_point when;
    LineSettings settings; // SettingsFollowed: what the program asked for
    LineEventKind control = LineEventKind::BreakSent; // LineControlRefused: what was asked
};

} // namespace vexlor
