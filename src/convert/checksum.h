#pragma once
// The checksum catalogue: the checks that serial protocols append to their frames, by name.
// Decoders verify frames with it and send items append one; both read the same table, so a
// checksum that the decoder accepts is the one that a send produces.
//
// Each kind is the published parameter set (polynomial, initial value, reflection, final XOR)
// that its name stands for; the value for the ASCII text "123456789" is the published check
// value of that set, which the tests hold every kind to. Values are returned in the low bits of
// a 32-bit integer; how many bytes a frame carries, and in which order, is the caller's choice
// (checksumWidth gives the count; Modbus RTU, for one, sends its CRC low byte first).
//
// Pure functions, no state, no allocation: callable from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vexlor {

enum class ChecksumKind : std::uint8_t {
    Sum8,            // sum of the bytes, modulo 256
    Xor8,            // XOR of the bytes
    Crc8,            // CRC-8 (poly 0x07, init 0, not reflected), as in SMBus
    Crc16Modbus,     // poly 0x8005 reflected, init 0xFFFF
    Crc16CcittFalse, // poly 0x1021, init 0xFFFF, not reflected
    Crc16Xmodem,     // poly 0x1021, init 0, not reflected
    Crc32,           // poly 0x04C11DB7 reflected, init and final XOR 0xFFFFFFFF (Ethernet, zip)
};

inline constexpr ChecksumKind allChecksumKinds[] = {
    ChecksumKind::Sum8,
    ChecksumKind::Xor8,
    ChecksumKind::Crc8,
    ChecksumKind::Crc16Modbus,
    ChecksumKind::Crc16CcittFalse,
    ChecksumKind::Crc16Xmodem,
    ChecksumKind::Crc32,
};

// The checksum of bytes, in the low checksumWidth(kind) bytes.
std::uint32_t computeChecksum(ChecksumKind kind, std::span<const std::uint8_t> bytes);

// Bytes the checksum occupies in a frame: 1, 2 or 4.
std::size_t checksumWidth(ChecksumKind kind);

// The kind's name as users write it: "sum-8", "xor-8", "crc-8", "crc-16/modbus",
// "crc-16/ccitt-false", "crc-16/xmodem", "crc-32".
std::string_view checksumName(ChecksumKind kind);

// The kind with that name (case-insensitive); nullopt for any other text.
std::optional<ChecksumKind> checksumFromName(std::string_view name);

} // namespace vexlor
