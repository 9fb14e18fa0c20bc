#include "decode/field_text.h"

namespace vexlor {

namespace {
constexpr char digitsUpper[] = "0123456789ABCDEF";
}

std::string hexNumber(std::uint32_t value, int digits) {
    std::string text = "0x";
    // Goes from the highest digit down: 4 digits give shifts 12, 8, 4 and 0. Bits above the
    // requested digits are dropped, so 0x123 in 2 digits is "0x23".
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += digitsUpper[(value >> shift) & 0xFu];
    return text;
}

std::string hexBytes(std::span<const std::uint8_t> bytes, std::size_t maxBytes) {
    std::string text;
    const std::size_t n = bytes.size() < maxBytes ? bytes.size() : maxBytes;
    // Three characters a byte cover its digits and space, and four more the closing dots.
    text.reserve(3 * n + 4);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            text += ' ';
        text += digitsUpper[bytes[i] >> 4];
        text += digitsUpper[bytes[i] & 0xFu];
    }
    if (bytes.size() > n)
        text += " ...";
    return text;
}

std::string printableText(std::span<const std::uint8_t> bytes, std::size_t maxBytes) {
    std::string text;
    const std::size_t n = bytes.size() < maxBytes ? bytes.size() : maxBytes;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[i];
        // The backslash is escaped as well, as \x5C, so a backslash in the result can only begin
        // an escaped byte.
        if (b >= 32 && b < 127 && b != '\\') {
            text += static_cast<char>(b);
        } else {
            text += "\\x";
            text += digitsUpper[b >> 4];
            text += digitsUpper[b & 0xFu];
        }
    }
    if (bytes.size() > n)
        text += "...";
    return text;
}

std::string byteCount(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string payloadSummary(const char *protocol, std::span<const std::uint8_t> payload) {
    std::string text = protocol;
    if (payload.empty())
        return text + ": empty packet";
    return text + ": " + byteCount(payload.size()) + ": " + hexBytes(payload, 16);
}

} // namespace vexlor
