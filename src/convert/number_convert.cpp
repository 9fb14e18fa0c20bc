#include "convert/number_convert.h"

namespace vexlor {

std::int32_t HexToInt(std::string_view text) {
    // Unsigned arithmetic: the shift drops the bits beyond 32 without overflow, and the OR works
    // on the two's-complement pattern of a digit value that may be negative (codes below '0').
    std::uint32_t result = 0;
    for (const char ch : text) {
        std::int32_t code = static_cast<unsigned char>(ch);
        if (code >= 'a' && code <= 'z') {
            code -= 'a' - 'A';
        }
        const std::int32_t digit = code <= '9' ? code - 48 : code - 55;
        result = (result << 4) | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(result);
}

std::string IntToBin(std::uint32_t value) {
    if (value == 0) {
        return "0";
    }
    char digits[32];
    std::size_t first = sizeof digits;
    while (value != 0) {
        digits[--first] = (value & 1U) != 0 ? '1' : '0';
        value >>= 1;
    }
    return std::string(digits + first, sizeof digits - first);
}

int hexDigitValue(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace vexlor
