#pragma once
// Where the user's port assignment is kept between runs, readable without the GUI toolkit.
//
// The desktop program saves it with its settings: group "Ports", keys "COM1".."COM8", each value
// a device entry (port_assignment.h), an absent key meaning automatic. The automatic numbers
// given so far go beside it: group "AutomaticPorts", the same keys, each value a device identity
// (deviceIdentity). On Linux the settings are
// an INI file at $XDG_CONFIG_HOME/vexlor/vexlor.ini (~/.config when the variable is unset), so
// the command line reads the same file and shows the same assignment.

#include <string>

#include "serialport/port_assignment.h"

namespace vexlor {

inline constexpr const char *kSettingsOrganization = "vexlor";
inline constexpr const char *kSettingsApplication = "vexlor";
inline constexpr const char *kPortsSettingsGroup = "Ports";
inline constexpr const char *kRememberedPortsSettingsGroup = "AutomaticPorts";

// The settings file's path; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string settingsFilePath(const EnvironmentLookup &environment);

// The assignment in an INI text; entries that are missing or malformed count as automatic.
UserPortAssignment parseUserPortAssignment(const std::string &iniText);

// The assignment saved in the file at path; all automatic when it cannot be read.
UserPortAssignment readUserPortAssignment(const std::string &path);

// The remembered automatic numbers in an INI text, and in the file at path (none when it cannot
// be read).
RememberedPorts parseRememberedPorts(const std::string &iniText);
RememberedPorts readRememberedPorts(const std::string &path);

} // namespace vexlor
