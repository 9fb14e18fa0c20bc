/*
 * Converts a SessionHeader to its fixed byte record and back. Both directions use one set of
 * offsets, so moving a field is a single edit here, though it changes the file format. A save
 * starts from newSessionHeader, lets the caller fill in the fields and passes the result to
 * encodeSessionHeader; a load gives decodeSessionHeader whatever bytes it read.
 */
#include "sessionfile/session_header.h"

#include <algorithm>

namespace vexlor {
namespace {

constexpr char kMagicText[] = "Vexlor2000 Data File";

// The unsigned copy gives negative values a defined bit pattern: -2 becomes 0xFFFFFFFE and is
// stored as FE FF FF FF.
void putInt32(std::uint8_t *at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    at[0] = static_cast<std::uint8_t>(bits);
    at[1] = static_cast<std::uint8_t>(bits >> 8);
    at[2] = static_cast<std::uint8_t>(bits >> 16);
    at[3] = static_cast<std::uint8_t>(bits >> 24);
}

// Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or more
// would shift into the sign bit. Bytes 48 04 00 00 give 0x448, which is 1096.
std::int32_t getInt32(const std::uint8_t *at) {
    const std::uint32_t bits = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                               std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
    return static_cast<std::int32_t>(bits);
}

// Offsets of the integer fields, in bytes from the start of the record.
constexpr std::size_t kPortIndexAt = 32;
constexpr std::size_t kBaudIndexAt = 36;
constexpr std::size_t kDataBitsIndexAt = 40;
constexpr std::size_t kParityIndexAt = 44;
constexpr std::size_t kHandshakeIndexAt = 48;
constexpr std::size_t kSendModeAt = 52;
constexpr std::size_t kThruIndexAt = 56;
constexpr std::size_t kLogLengthAt = 60;
constexpr std::size_t kCellFormatAt = 64;
constexpr std::size_t kShowAsciiAt = 68;
constexpr std::size_t kReservedAt = 72;
// 72 + 1024 = 1096. This ties only the end of the record to its size; overlapping offsets before
// it would still compile.
static_assert(kReservedAt + kSessionReservedSize == kSessionHeaderSize);

} // namespace

SessionHeader newSessionHeader() {
    SessionHeader header;
    // sizeof also counts the literal's closing zero, hence the minus one. The text fills Magic[0]
    // to Magic[19], so the two marker bytes land at 20 and 21.
    constexpr std::size_t textLength = sizeof kMagicText - 1; // 20 characters
    std::copy_n(kMagicText, textLength, header.Magic.begin());
    header.Magic[textLength] = 0x1A;
    header.Magic[textLength + 1] = 0;
    return header;
}

SessionHeaderBytes encodeSessionHeader(const SessionHeader &header) {
    SessionHeaderBytes bytes{};
    // Magic and Reserved are copied as the caller left them, so a decoded full record encodes back
    // to the same bytes.
    std::copy(header.Magic.begin(), header.Magic.end(), bytes.begin());
    std::uint8_t *at = bytes.data();
    putInt32(at + kPortIndexAt, header.PortIndex);
    putInt32(at + kBaudIndexAt, header.BaudIndex);
    putInt32(at + kDataBitsIndexAt, header.DataBitsIndex);
    putInt32(at + kParityIndexAt, header.ParityIndex);
    putInt32(at + kHandshakeIndexAt, header.HandshakeIndex);
    putInt32(at + kSendModeAt, header.SendMode);
    putInt32(at + kThruIndexAt, header.ThruIndex);
    putInt32(at + kLogLengthAt, header.LogLength);
    putInt32(at + kCellFormatAt, header.CellFormat);
    putInt32(at + kShowAsciiAt, header.ShowASCII);
    std::copy(header.Reserved.begin(), header.Reserved.end(), bytes.begin() + kReservedAt);
    return bytes;
}

SessionHeader decodeSessionHeader(const std::uint8_t *bytes, std::size_t size) {
    // Padding into a full-size buffer lets the fixed offsets below be read without length checks.
    // With size 50, HandshakeIndex gets its two low bytes from the input and LogLength is 0.
    SessionHeaderBytes full{};
    std::copy_n(bytes, std::min(size, kSessionHeaderSize), full.begin());
    const std::uint8_t *at = full.data();

    SessionHeader header;
    std::copy_n(at, kSessionMagicSize, header.Magic.begin());
    header.PortIndex = getInt32(at + kPortIndexAt);
    header.BaudIndex = getInt32(at + kBaudIndexAt);
    header.DataBitsIndex = getInt32(at + kDataBitsIndexAt);
    header.ParityIndex = getInt32(at + kParityIndexAt);
    header.HandshakeIndex = getInt32(at + kHandshakeIndexAt);
    header.SendMode = getInt32(at + kSendModeAt);
    header.ThruIndex = getInt32(at + kThruIndexAt);
    header.LogLength = getInt32(at + kLogLengthAt);
    header.CellFormat = getInt32(at + kCellFormatAt);
    header.ShowASCII = getInt32(at + kShowAsciiAt);
    std::copy_n(at + kReservedAt, kSessionReservedSize, header.Reserved.begin());
    return header;
}

} // namespace vexlor
