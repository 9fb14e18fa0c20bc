// The help passages on Windows: the system's own COMn names (any n), the console's control
// events (stop_signals_win.cpp), the user's temporary folder and %USERPROFILE%
// (growing_file_win.cpp), and no demo (demo_rig_win.cpp).

#include "cli/help_platform.h"

namespace vexlor::cli {

const PlatformHelp &platformHelp() {
    static const PlatformHelp help{
        R"(Ports: COMn is the system's own port COMn, unless the Ports dialog of the window assigned
COM1..COM8 otherwise or the environment variable VEXLOR_COM<n> names another device (e.g.
VEXLOR_COM1=\\.\COM12). "--demo" is not available on Windows: its simulated device and host
need pseudo-terminals.
)",
        R"(is given. Runs until --duration has passed, Ctrl+C or Ctrl+Break is pressed, its console
is closed, the user logs off or the system shuts down, then closes the
)",
        R"(  --port COMn|DEVICE     the monitored port: COM1..COM8 as "ports" lists them, any other
                         COMn the system has (COM12), or a device name (\\.\COM12); a device
                         takes the COM number that maps to it, or else the lowest number the
                         other port does not use (the number the session file stores)
)",
        R"(                         the user's temporary folder (%TMP% or %TEMP%) or %USERPROFILE%
                         that is named on standard error (exit 1)
)",
        R"(  --demo                 the built-in demo, not available on Windows (its simulated ports
                         are pseudo-terminals)
)",
    };
    return help;
}

} // namespace vexlor::cli
