// Windows has no pseudo-terminals a serial program could open: a virtual port would need a
// virtual COM driver, which Vexlor does not bring.

#include "serialport/virtual_port.h"

#include <windows.h>

namespace vexlor {

OpenedPort openVirtualPort(const std::string &device) {
    PortError error{PortErrorKind::NotFound, ERROR_NOT_SUPPORTED};
    error.detail = "a virtual port needs a virtual COM driver on Windows and is not available";
    (void)device;
    return {nullptr, error};
}

} // namespace vexlor
