#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <optional>
#include <ostream>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/tool_message.h"
#include "demo/demo_rig.h"
#include "serialport/port_names.h"
#include "serialport/serial_port.h"
#include "serialport/tcp_serial_port.h"
#include "sessionfile/file_status.h"

namespace vexlor::cli {

namespace {

// Whether the device exists and can be opened now, in a few words.
std::string portState(const std::string &device) {
    if (isRemotePortName(device)) {
        // Only a connection tells whether the server is there and the port free.
        const OpenedPort opened = openSerialPort(device);
        if (opened) {
            return "server reachable, can be opened";
        }
        // The detail already says what the network said, in the user's words.
        return "cannot be opened: " +
               (opened.error.detail.empty() ? opened.error.describe() : opened.error.detail);
    }
    if (const FileStatus file = fileStatus(device); !file.exists) {
        return file.errorCode == ENOENT
                   ? "not present"
                   : std::string("not present: ") + std::strerror(file.errorCode);
    }
    // Opened with the same exclusive use as a capture, and closed at once.
    const auto [port, error] = openSerialPort(device);
    if (port) {
        return "present, can be opened";
    }
    if (error.kind == PortErrorKind::Busy) {
        return "present, busy (in use)";
    }
    return std::string("present, cannot be opened: ") + std::strerror(error.code);
}

} // namespace

int runPorts(const PortsOptions &options, Streams &io) {
    std::optional<demo::DemoRig> rig;
    if (options.demo) {
        rig.emplace();
        if (!rig->ok()) {
            toolMessage(io.err) << rig->note() << '\n';
            return kExitFailure;
        }
        toolMessage(io.err) << rig->note() << '\n';
    }
    // One row per port: name, device and where its assignment comes from, whether it can be
    // opened now, and what the device is. Devices left without a port follow, marked "-".
    const PortOverview overview = currentPorts();
    std::vector<bool> listed(overview.devices.size(), false);
    struct Row {
        std::string name, device, state, description;
    };
    std::vector<Row> rows;
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        if (const std::string demo = rig ? rig->devicePath(n) : std::string(); !demo.empty()) {
            rows.push_back({portDisplayName(n), demo + " (demo)", portState(demo),
                            n == 1 ? "the demo's simulated device" : "the demo's simulated host"});
            continue;
        }
        const AssignedPort &port = overview.ports[static_cast<std::size_t>(n - 1)];
        if (port.device.empty()) {
            rows.push_back({portDisplayName(n), "-", "no device", ""});
            continue;
        }
        std::string description;
        if (port.deviceIndex >= 0) {
            const auto &device = overview.devices[static_cast<std::size_t>(port.deviceIndex)];
            listed[static_cast<std::size_t>(port.deviceIndex)] = true;
            description = device.name + ": " + fullDescription(device);
        }
        rows.push_back({portDisplayName(n), port.device + " (" + sourceText(n, port) + ")",
                        portState(port.device), description});
    }
    for (std::size_t i = 0; i < overview.devices.size(); ++i) {
        if (!listed[i]) {
            const SerialDeviceInfo &device = overview.devices[i];
            rows.push_back(
                {"-", device.path, "no port", device.name + ": " + fullDescription(device)});
        }
    }
    // The device column as wide as its longest entry (by-id paths are long).
    std::size_t width = 32;
    for (const Row &row : rows) {
        width = std::max(width, row.device.size());
    }
    for (const Row &row : rows) {
        io.out << std::left << std::setw(6) << row.name << std::setw(static_cast<int>(width + 2))
               << row.device << row.state;
        if (!row.description.empty()) {
            io.out << "  " << row.description;
        }
        io.out << '\n';
    }
    io.out << std::flush;
    return kExitOk;
}

} // namespace vexlor::cli
