#pragma once
// Send items: the named blocks a user sends again and again, and how their text becomes bytes.
//
// An item's body is written either as hex ("01 03 00 00 00 0A": pairs of digits, spaces between
// bytes optional) or as text with C escapes (\r \n \t \xNN \\; every other character is its own
// 8-bit code). The bytes go out in this order:
//   body, then the checksum (over the body) in its byte order, then the line ending, so a text
//   protocol's terminator stays last.
// An item may repeat: every everyMs milliseconds, count times (0: until stopped). Repeats are
// paced by the line (sequence_driver.h): a copy is queued only when the previous one has been
// handed to the port, so a repeat faster than the line never piles up.
//
// Plain values and pure functions; any thread.

#include "convert/checksum.h"
#include "sequence/sequence_error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

// The most bytes one item, one reply or one match may have.
inline constexpr std::size_t kMaxItemBytes = 4096;

enum class BodyFormat : std::uint8_t { Hex, Text };
enum class LineEnding : std::uint8_t { None, Cr, Lf, CrLf };
// Byte order of a checksum of more than one byte: LowFirst as Modbus RTU sends its CRC.
enum class ChecksumOrder : std::uint8_t { LowFirst, HighFirst };

struct ItemChecksum {
    ChecksumKind kind = ChecksumKind::Crc16Modbus;
    ChecksumOrder order = ChecksumOrder::LowFirst;
    bool operator==(const ItemChecksum &) const = default;
};

struct ItemRepeat {
    std::uint32_t everyMs = 0; // 0: the item does not repeat
    std::uint32_t count = 0;   // copies in all; 0: until stopped
    bool operator==(const ItemRepeat &) const = default;
};

struct SendItem {
    std::string name; // unique within a sequence set; no spaces at its ends
    BodyFormat format = BodyFormat::Text;
    std::string body; // as the user writes it (hex digits, or text with escapes)
    LineEnding ending = LineEnding::None;
    std::optional<ItemChecksum> checksum;
    ItemRepeat repeat;
    bool operator==(const SendItem &) const = default;
};

struct BytesResult {
    std::vector<std::uint8_t> bytes;
    SequenceError error; // failed(): bytes is empty
};

// Text with C escapes as bytes. Characters above 0x7F are taken as the bytes of their UTF-8
// encoding, as written.
BytesResult parseEscapedText(std::string_view text);
// Hex digits as bytes: spaces (and tabs) separate bytes and are otherwise ignored; digits come
// in pairs ("0103" is two bytes, "1 03" an odd digit at 0).
BytesResult parseHexText(std::string_view text);
// The body in its format (no ending, no checksum).
BytesResult parseBody(BodyFormat format, std::string_view text);
// Writes bytes back as escaped text that parseEscapedText reads as the same bytes.
std::string escapeText(std::span<const std::uint8_t> bytes);
// Bytes as upper-case hex pairs joined by single spaces.
std::string hexText(std::span<const std::uint8_t> bytes);

// The bytes of the line ending.
std::string_view lineEndingBytes(LineEnding ending);
// Appends the checksum of bytes (all of them) in its order.
void appendChecksum(std::vector<std::uint8_t> &bytes, const ItemChecksum &checksum);

// All the bytes one copy of the item sends: body, checksum, ending. Also checks the repeat
// (an interval of 0 with a count is BadRepeat), so a valid item is one whose bytes come.
BytesResult itemBytes(const SendItem &item);

// The words of the sequence file for these (sequence_file.h): "none", "cr", "lf", "crlf";
// "low-first", "high-first".
std::string_view lineEndingName(LineEnding ending);
std::optional<LineEnding> lineEndingFromName(std::string_view name);
std::string_view checksumOrderName(ChecksumOrder order);
std::optional<ChecksumOrder> checksumOrderFromName(std::string_view name);

} // namespace vexlor
