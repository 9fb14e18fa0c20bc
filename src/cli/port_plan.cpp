#include "cli/port_plan.h"

#include "serialport/port_names.h"
#include "serialport/tcp_serial_port.h"

namespace vexlor::cli {

namespace {

// The number that COMn already means for this device, or 0.
int mappedNumber(const std::string &device) {
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        if (portDeviceName(n) == device) {
            return n;
        }
    }
    return 0;
}

int lowestNumberExcept(int taken) {
    return taken == kFirstPortNumber ? kFirstPortNumber + 1 : kFirstPortNumber;
}

} // namespace

PortPlan planPorts(const PortArg &port, const std::optional<PortArg> &thru) {
    PortPlan plan;
    auto assign = [&plan](const PortArg &arg, int other) {
        if (arg.number > 0) {
            return arg.number;
        }
        if (const int mapped = mappedNumber(arg.device); mapped > 0) {
            return mapped;
        }
        for (const auto &[number, device] : plan.devices) {
            if (device == arg.device) {
                return number;
            }
        }
        const int number = lowestNumberExcept(other);
        plan.devices[number] = arg.device;
        plan.notes.push_back(arg.device + " is " + portDisplayName(number) + " for this capture");
        return number;
    };
    // The monitored port first, avoiding a thru port given as COMk.
    plan.portNumber = assign(port, thru && thru->number > 0 ? thru->number : 0);
    if (thru) {
        plan.thruNumber = assign(*thru, plan.portNumber);
    }
    // What becomes of the line settings on a remote port is not what a local port does.
    for (const int number : {plan.portNumber, plan.thruNumber}) {
        const auto it = plan.devices.find(number);
        const std::string device = it != plan.devices.end() ? it->second : portDeviceName(number);
        if (number > 0 && !remotePortNote(device).empty()) {
            plan.notes.push_back(remotePortNote(device));
        }
    }
    return plan;
}

PortOpener planOpener(const PortPlan &plan) {
    PortOpener fallback = defaultPortOpener();
    return [devices = plan.devices, fallback](int number, int &error) {
        if (const auto it = devices.find(number); it != devices.end()) {
            return openSerialPort(it->second, error);
        }
        return fallback(number, error);
    };
}

} // namespace vexlor::cli
