#pragma once
// From --port/--thru and the line options to the PortConfig a capture opens, from one look at
// the machine's ports: the command takes the ports' overview once (currentPorts(), with the
// demo's devices in place when it runs) and every name is resolved against that same overview,
// so the port named and the device opened cannot come from two different discoveries.
//
// Every message and the saved session name ports COM1..COM8, as a monitor window does, so a
// device given by path takes a name: the COM number that already maps to it (VEXLOR_COM<n>, the
// user's choice or discovery), otherwise the lowest number the other port does not use (then
// announced in a note). The same device given twice gets the same name, so the session refuses
// it as a thru port as a window would.

#include <iosfwd>
#include <string>
#include <vector>

#include "capture/port_config.h"
#include "cli/options.h"
#include "serialport/port_names.h"

namespace vexlor::cli {

struct CapturePorts {
    PortConfig config;
    std::vector<std::string> notes; // "/dev/ttyUSB0 is COM1 for this capture"
    std::string error;              // why a port names no device; config is incomplete then
};

// roots: where names that discovery does not list are looked for (resolvePortName()).
CapturePorts capturePortsOf(const CaptureOptions &options, const PortOverview &ports,
                            const DiscoveryRoots &roots);

// Says on err what the resolution found, as every command that opens ports says it: the error
// (false: there is nothing to open), or each note.
bool toldPorts(const CapturePorts &ports, std::ostream &err);

} // namespace vexlor::cli
