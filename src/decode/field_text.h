#pragma once
// Small text makers shared by the decoders' descriptions.

#include "convert/number_convert.h" // hexDigitValue, for the text protocols
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vexlor {

// "0x" and digits upper-case hex digits, zero-padded: hexNumber(0x2B, 4) is "0x002B".
std::string hexNumber(std::uint32_t value, int digits);

// The bytes as "01 A2 FF"; beyond maxBytes, " ..." ends the text.
std::string hexBytes(std::span<const std::uint8_t> bytes, std::size_t maxBytes);

// The bytes as text, printable ASCII kept, any other byte as \xNN; beyond maxBytes "..." ends it.
std::string printableText(std::span<const std::uint8_t> bytes, std::size_t maxBytes);

// "1 byte", "3 bytes".
std::string byteCount(std::size_t n);

// What a byte-stuffing decoder says of a good frame: "SLIP: empty packet",
// "COBS: 3 bytes: 01 02 03".
std::string payloadSummary(const char *protocol, std::span<const std::uint8_t> payload);

} // namespace vexlor
