#include "cli/capture_ports.h"

#include <optional>
#include <ostream>

#include "cli/tool_message.h"
#include "serialport/device_users.h"
#include "serialport/tcp_serial_port.h"
#include "serialport/virtual_port.h"

namespace vexlor::cli {

namespace {

// A port as typed, resolved: its COM number when it was typed as one (otherwise 0) and the
// device it opens.
struct Resolved {
    int number = 0;
    std::string device;
};

std::optional<Resolved> resolve(const PortArg &arg, const PortOverview &ports,
                                const DiscoveryRoots &roots, std::string &error) {
    // The option's parse has told numbers from devices already: a device is never read again as
    // a number, or Windows' own "COM1" would open whatever the selectors' COM1 stands for.
    const ResolvedPort found = arg.number > 0 ? resolvePortNumber(arg.number, ports)
                                              : resolveDeviceName(arg.device, ports, roots);
    if (!found.error.empty()) {
        error = found.error;
        return std::nullopt;
    }
    return Resolved{arg.number, found.device};
}

// The number that COMn already means for this device, or 0.
int mappedNumber(const std::string &device, const PortOverview &ports) {
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        if (sameDevice(ports.ports[static_cast<std::size_t>(n - 1)].device, device)) {
            return n;
        }
    }
    return 0;
}

} // namespace

CapturePorts capturePortsOf(const CaptureOptions &options, const PortOverview &ports,
                            const DiscoveryRoots &roots) {
    CapturePorts out;
    std::optional<Resolved> port = resolve(*options.port, ports, roots, out.error);
    std::optional<Resolved> thru;
    if (port && options.thru) {
        thru = resolve(*options.thru, ports, roots, out.error);
    }
    if (!out.error.empty()) {
        return out;
    }

    PortConfig &c = out.config;
    c.baudRate = options.line.baudRate;
    c.dataBits = options.line.dataBits;
    c.parity = options.line.parity;
    c.handshake = options.line.handshake;
    c.dtr = options.dtr;
    c.rts = options.rts;

    // The COM number each port goes by, and its reference.
    struct Named {
        int number = 0;
        PortRef ref;
    };
    auto name = [&](const Resolved &r, const Named &earlier, int avoid) -> Named {
        if (r.number > 0) {
            return {r.number, {portDisplayName(r.number), r.device}};
        }
        if (const int mapped = mappedNumber(r.device, ports); mapped > 0) {
            return {mapped, {portDisplayName(mapped), r.device}};
        }
        if (!earlier.ref.none() && sameDevice(earlier.ref.device, r.device)) {
            return earlier;
        }
        const int number = avoid == kFirstPortNumber ? kFirstPortNumber + 1 : kFirstPortNumber;
        Named named{number, {portDisplayName(number), r.device}};
        out.notes.push_back(r.device + " is " + named.ref.name + " for this capture");
        return named;
    };
    // The monitored port first, avoiding a thru port given as COMk.
    const Named monitored = name(*port, {}, thru ? thru->number : 0);
    c.port = monitored.ref;
    if (thru) {
        c.thru = name(*thru, monitored, monitored.number).ref;
    }
    // The path of a virtual port is what the user points the program under test at.
    if (!c.thru.none() && isVirtualPortName(c.thru.device)) {
        out.notes.push_back("virtual port " + c.thru.name + ": the program under test opens " +
                            virtualPortPath(c.thru.device));
    }
    // What becomes of the line settings on a remote port is not what a local port does.
    for (const PortRef *ref : {&c.port, &c.thru}) {
        if (!ref->none() && !remotePortNote(ref->device).empty()) {
            out.notes.push_back(remotePortNote(ref->device));
        }
    }
    return out;
}

bool toldPorts(const CapturePorts &ports, std::ostream &err) {
    if (!ports.error.empty()) {
        toolMessage(err) << ports.error << '\n';
        return false;
    }
    for (const auto &note : ports.notes) {
        toolMessage(err) << note << '\n';
    }
    return true;
}

} // namespace vexlor::cli
