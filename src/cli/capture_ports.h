#pragma once
// From --port/--thru and the line options to the PortConfig a capture opens.
//
// Every message and the saved session name ports COM1..COM8, as a monitor window does, so a
// device given by path takes a name: the COM number that already maps to it (VEXLOR_COM<n> or
// the default /dev/ttyS<n-1>), otherwise the lowest number the other port does not use (then
// announced in a note). The same device given twice gets the same name, so the session refuses
// it as a thru port as a window would.

#include <string>
#include <vector>

#include "capture/port_config.h"
#include "cli/options.h"

namespace vexlor::cli {

struct CapturePorts {
    PortConfig config;
    std::vector<std::string> notes; // "/dev/ttyUSB0 is COM1 for this capture"
};

CapturePorts capturePortsOf(const CaptureOptions &options);

} // namespace vexlor::cli
