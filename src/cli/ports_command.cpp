#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sys/stat.h>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "demo/demo_rig.h"
#include "serialport/port_names.h"
#include "serialport/serial_port.h"

namespace vexlor::cli {

namespace {

// Whether the device exists and can be opened now, in a few words.
std::string portState(const std::string &device) {
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0) {
        return errno == ENOENT ? "not present"
                               : std::string("not present: ") + std::strerror(errno);
    }
    PortError error;
    // Opened with the same exclusive use as a capture, and closed at once.
    if (openSerialPort(device, error)) {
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
            io.err << "vexlor-cli: " << rig->note() << '\n';
            return kExitFailure;
        }
        io.err << "vexlor-cli: " << rig->note() << '\n';
    }
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        const std::string device = portDeviceName(n);
        const std::string variable = "VEXLOR_COM" + std::to_string(n);
        const char *set = std::getenv(variable.c_str());
        const std::string source = set != nullptr && *set != '\0' ? " (" + variable + ")" : "";
        io.out << std::left << std::setw(6) << portDisplayName(n) << std::setw(34)
               << device + source << portState(device) << '\n';
    }
    io.out << std::flush;
    return kExitOk;
}

} // namespace vexlor::cli
