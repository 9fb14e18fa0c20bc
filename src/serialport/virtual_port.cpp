/*
 * Recognises virtual port names by their prefix and extracts the path.
 */
#include "serialport/virtual_port.h"

#include <string_view>

namespace vexlor {

namespace {
constexpr std::string_view kScheme = "pty:";
}

bool isVirtualPortName(const std::string &device) {
    // The strict size test rejects a bare "pty:", which has no path.
    return device.size() > kScheme.size() && device.compare(0, kScheme.size(), kScheme) == 0;
}

std::string virtualPortPath(const std::string &device) {
    return isVirtualPortName(device) ? device.substr(kScheme.size()) : std::string{};
}

} // namespace vexlor
