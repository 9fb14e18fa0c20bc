#pragma once
// SessionHeader: the 1096-byte record at the start of a session file.
//
// Layout (byte offsets; integers signed 32-bit little-endian on every platform):
//   0 Magic[32]        "Vexlor2000 Data File", 0x1A, 0, then zeros
//  32 PortIndex  36 BaudIndex  40 DataBitsIndex  44 ParityIndex  48 HandshakeIndex
//  52 SendMode   56 ThruIndex  60 LogLength      64 CellFormat   68 ShowASCII
//  72 Reserved[1024]   zeros
// The body, LogLength bytes of capture log, follows at offset 1096. encode/decode go byte by
// byte, so the record never depends on the compiler's struct layout or the host's byte order.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexlor {

inline constexpr std::size_t kSessionHeaderSize = 1096;
inline constexpr std::size_t kSessionMagicSize = 32;
inline constexpr std::size_t kSessionReservedSize = 1024;

struct SessionHeader {
    std::array<std::uint8_t, kSessionMagicSize> Magic{};
    std::int32_t PortIndex = 0;
    std::int32_t BaudIndex = 0;
    std::int32_t DataBitsIndex = 0;
    std::int32_t ParityIndex = 0;
    std::int32_t HandshakeIndex = 0;
    std::int32_t SendMode = 0;
    std::int32_t ThruIndex = 0;
    std::int32_t LogLength = 0;
    std::int32_t CellFormat = 0;
    std::int32_t ShowASCII = 0;
    std::array<std::uint8_t, kSessionReservedSize> Reserved{};
};

using SessionHeaderBytes = std::array<std::uint8_t, kSessionHeaderSize>;

// A zero-filled header whose Magic holds the text, 0x1A and a zero byte.
SessionHeader newSessionHeader();

SessionHeaderBytes encodeSessionHeader(const SessionHeader &header);

// Reads the record from the first `size` bytes; bytes the input lacks (size < 1096) count as
// zero. Nothing is checked: whatever stands at an offset is the field's value.
SessionHeader decodeSessionHeader(const std::uint8_t *bytes, std::size_t size);

} // namespace vexlor
