#include "serialport/port_names.h"

#include <cstdlib>

namespace vexlor {

std::string portDisplayName(int number) {
    return "COM" + std::to_string(number);
}

std::string portDeviceName(int number) {
    if (number < kFirstPortNumber || number > kLastPortNumber) {
        return {};
    }
    // The override lets a user (or a test) point COMn at any device, e.g. a USB adapter
    // (/dev/ttyUSB0) or a pseudo-terminal; an empty value counts as unset so that a cleared
    // variable falls back to the default instead of naming no device at all.
    const std::string variable = "VEXLOR_COM" + std::to_string(number);
    if (const char *value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') {
        return value;
    }
    return defaultPortDevice(number);
}

int parsePortNumber(const std::string &text) {
    // Exactly "COM" in any case and one digit 1..8: "COM01", "COM9" and " COM1" are no names.
    if (text.size() != 4) {
        return 0;
    }
    auto upper = [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    };
    if (upper(text[0]) != 'C' || upper(text[1]) != 'O' || upper(text[2]) != 'M') {
        return 0;
    }
    const int number = text[3] - '0';
    return (number >= kFirstPortNumber && number <= kLastPortNumber) ? number : 0;
}

} // namespace vexlor
