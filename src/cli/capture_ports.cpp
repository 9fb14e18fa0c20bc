#include "cli/capture_ports.h"

#include "serialport/device_users.h"
#include "serialport/port_names.h"
#include "serialport/tcp_serial_port.h"

namespace vexlor::cli {

namespace {

// The number that COMn already means for this device, or 0.
int mappedNumber(const std::string &device) {
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        if (sameDevice(portDeviceName(n), device)) {
            return n;
        }
    }
    return 0;
}

} // namespace

CapturePorts capturePortsOf(const CaptureOptions &options) {
    CapturePorts out;
    PortConfig &c = out.config;
    // The line choices as the options selected them; the ports are named below.
    c = portConfigOf(options.selection, {});
    c.thru = {};

    auto name = [&out](const PortArg &arg, const PortRef &earlier, int avoid) -> PortRef {
        if (arg.number > 0) {
            return {portDisplayName(arg.number), portDeviceName(arg.number)};
        }
        if (const int mapped = mappedNumber(arg.device); mapped > 0) {
            return {portDisplayName(mapped), arg.device};
        }
        if (!earlier.none() && sameDevice(earlier.device, arg.device)) {
            return earlier;
        }
        const int number = avoid == kFirstPortNumber ? kFirstPortNumber + 1 : kFirstPortNumber;
        PortRef ref{portDisplayName(number), arg.device};
        out.notes.push_back(arg.device + " is " + ref.name + " for this capture");
        return ref;
    };
    const auto &thru = options.thru;
    // The monitored port first, avoiding a thru port given as COMk.
    c.port = name(*options.port, {}, thru && thru->number > 0 ? thru->number : 0);
    if (thru) {
        c.thru = name(*thru, c.port, parsePortNumber(c.port.name));
    }
    // What becomes of the line settings on a remote port is not what a local port does.
    for (const PortRef *ref : {&c.port, &c.thru}) {
        if (!ref->none() && !remotePortNote(ref->device).empty()) {
            out.notes.push_back(remotePortNote(ref->device));
        }
    }
    return out;
}

} // namespace vexlor::cli
