#pragma once
// From --port/--thru to what a monitor window would have selected: COM numbers for the port
// selectors, and an opener that reaches the devices given by path.
//
// A device path takes the COM number that already maps to it (as "vexlor-cli ports" lists
// them), otherwise the lowest number that the other port does not use. Only this
// process's opener learns of the mapping; the environment is not changed. The same device given
// twice gets the same number, so the session refuses it as a thru port as a window would.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/port_session.h"
#include "cli/options.h"

namespace vexlor::cli {

struct PortPlan {
    int portNumber = 0;                 // 1..8
    int thruNumber = 0;                 // 0 = none, 1..8
    std::map<int, std::string> devices; // numbers that stand for a device path given by the user
    std::vector<std::string> notes;     // "/dev/ttyUSB0 is COM1 for this capture"
};

PortPlan planPorts(const PortArg &port, const std::optional<PortArg> &thru);

// Opens devices[n] for a number in the plan, otherwise COMn as usual.
PortOpener planOpener(const PortPlan &plan);

} // namespace vexlor::cli
