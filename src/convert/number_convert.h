#pragma once
// Conversions between numbers and digit text, as the send line and the binary cells use them.
// Plain functions: no state, no error results.

#include <cstdint>
#include <string>
#include <string_view>

namespace vexlor {

// Reads text as hexadecimal digits, one 4-bit step per character, in 32 bits (only the last eight
// digits survive). Accepts any text: a character that is no hexadecimal digit still enters the
// value as (code - 48) for codes up to '9' and (code - 55) above, ORed in as a two's-complement
// pattern, so "G" is 16 and "-" sets every higher bit. Letters a to z count as upper case.
std::int32_t HexToInt(std::string_view text);

// The value of a hexadecimal digit, either case ('7' is 7, 'b' and 'B' are 11); -1 for any other
// character. Everything that reads hex text (send items, answers, framing rules, the text
// protocols' checksums) reads its digits through this.
int hexDigitValue(unsigned char c);

// Binary digits of value, most significant first, without leading zeros; 0 gives "0".
std::string IntToBin(std::uint32_t value);

} // namespace vexlor
