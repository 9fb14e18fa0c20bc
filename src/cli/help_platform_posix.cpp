// The help passages on Linux and other POSIX systems: devices under /dev, signals, $TMPDIR and
// $HOME (growing_file_posix.cpp), the demo on pseudo-terminals.

#include "cli/help_platform.h"

namespace vexlor::cli {

// The texts are built on the first call and shared by later ones. Each passage is assigned by its
// position, so the order here has to stay. Two of them are cut in mid-sentence to fit
// captureHelp() in help_texts.cpp: the second starts with "is given." after "if one" and stops at
// "closes the", which "ports and writes" takes up; the fourth completes "else to a file in" with
// the folders. Each ends with a line break, since nothing is added between the pieces.
const PlatformHelp &platformHelp() {
    static const PlatformHelp help{
        R"(Ports: COM1.. stand for the serial devices found (USB adapters and modems first, in the order
of their /dev/serial/by-id names, then the machine's own serial ports), unless the Ports dialog
of the window assigned them otherwise or the environment variable VEXLOR_COM<n> names another
device (e.g. VEXLOR_COM1=/dev/pts/3). "--demo" puts a simulated device behind COM1 and a
simulated host behind COM2 (pseudo-terminals, for this run only).
)",
        R"(is given. Runs until --duration has passed or SIGINT (Ctrl+C), SIGTERM, SIGHUP (a closed
terminal), SIGQUIT, SIGUSR1/2 or another terminating signal arrives, then closes the
)",
        R"(  --port COMn|DEVICE     the monitored port: COM1..COM8, a device path (e.g. /dev/ttyUSB0), a
                         /dev/serial/by-id name or a device name (ttyUSB0) as "ports" lists
                         them; a device takes the COM number that maps to it, or else the
                         lowest number the other port does not use (the number the session
                         file stores)
)",
        R"(                         $TMPDIR (or /tmp) or $HOME that is named on standard error (exit 1)
)",
        R"(  --demo                 capture the built-in demo: COM1 is a simulated device and COM2 a
                         simulated host; --port defaults to COM1 and --thru to COM2
)",
    };
    return help;
}

} // namespace vexlor::cli
