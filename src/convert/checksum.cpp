/*
 * Computes a checksum by kind and maps kinds to widths and names. computeChecksum folds the bytes
 * through a plain sum, an XOR or a CRC register that starts at the kind's initial value, and the
 * CRC kinds index tables built by crcTable. Both CCITT kinds share crc16Msb and differ only in the
 * start value. Name lookup goes through checksumName for each catalogue kind, so both directions
 * use one list of names.
 */
#include "convert/checksum.h"

#include <array>

namespace vexlor {
namespace {

// Table-driven CRCs: one lookup per byte. The tables are built at compile time from the
// polynomial, so the code carries no hand-typed constants that could hide a wrong entry.
template<typename T, T poly, bool reflected> constexpr std::array<T, 256> crcTable() {
    constexpr int bits = 8 * sizeof(T);
    std::array<T, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        T crc;
        if constexpr (reflected) {
            crc = static_cast<T>(i);
            for (int k = 0; k < 8; ++k)
                crc = static_cast<T>((crc & 1u) ? (crc >> 1) ^ poly : crc >> 1);
        } else {
            // The byte enters at the top of the register because this form shifts left: by 0 bits
            // for an 8-bit T, by 8 for a 16-bit one.
            crc = static_cast<T>(static_cast<T>(i) << (bits - 8));
            for (int k = 0; k < 8; ++k) {
                const bool top = (crc >> (bits - 1)) & 1u;
                // Shifting promotes a narrow T to int, so the outer cast drops the bit that leaves
                // the top. With poly 0x07, 0x80 becomes 0x00 ^ 0x07 = 0x07.
                crc = static_cast<T>(top ? static_cast<T>(crc << 1) ^ poly : crc << 1);
            }
        }
        table[i] = crc;
    }
    return table;
}

// Reflected polynomials are given bit-reversed, as the shift-right form uses them.
constexpr auto crc8Table = crcTable<std::uint8_t, 0x07, false>();
constexpr auto crc16ModbusTable = crcTable<std::uint16_t, 0xA001, true>();
constexpr auto crc16CcittTable = crcTable<std::uint16_t, 0x1021, false>();
constexpr auto crc32Table = crcTable<std::uint32_t, 0xEDB88320u, true>();

// The register's high byte meets the next byte to pick the entry. From 0, the single byte 0x01
// gives entry 1, 0x1021.
std::uint32_t crc16Msb(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes)
        crc = static_cast<std::uint16_t>((crc << 8) ^ crc16CcittTable[((crc >> 8) ^ b) & 0xFFu]);
    return crc;
}

// Indexed by the enum value, so the order must follow ChecksumKind. Entries must be lower case,
// since checksumFromName folds only its argument.
constexpr std::string_view names[] = {
    "sum-8", "xor-8", "crc-8", "crc-16/modbus", "crc-16/ccitt-false", "crc-16/xmodem", "crc-32",
};

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::uint32_t computeChecksum(ChecksumKind kind, std::span<const std::uint8_t> bytes) {
    switch (kind) {
    case ChecksumKind::Sum8: {
        std::uint32_t sum = 0;
        for (const std::uint8_t b : bytes)
            sum += b;
        // A wrap of the 32-bit sum does no harm, as 256 divides 2^32; 0xFF + 0x02 = 0x101 gives
        // 0x01.
        return sum & 0xFFu;
    }
    case ChecksumKind::Xor8: {
        std::uint32_t x = 0;
        for (const std::uint8_t b : bytes)
            x ^= b;
        return x;
    }
    case ChecksumKind::Crc8: {
        std::uint8_t crc = 0;
        for (const std::uint8_t b : bytes)
            crc = crc8Table[crc ^ b];
        return crc;
    }
    case ChecksumKind::Crc16Modbus: {
        std::uint32_t crc = 0xFFFF;
        for (const std::uint8_t b : bytes)
            crc = (crc >> 8) ^ crc16ModbusTable[(crc ^ b) & 0xFFu];
        return crc;
    }
    case ChecksumKind::Crc16CcittFalse:
        return crc16Msb(0xFFFF, bytes);
    case ChecksumKind::Crc16Xmodem:
        return crc16Msb(0x0000, bytes);
    case ChecksumKind::Crc32: {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const std::uint8_t b : bytes)
            crc = (crc >> 8) ^ crc32Table[(crc ^ b) & 0xFFu];
        // Empty input gives 0, because the final XOR cancels the initial value.
        return crc ^ 0xFFFFFFFFu;
    }
    }
    return 0;
}

std::size_t checksumWidth(ChecksumKind kind) {
    switch (kind) {
    case ChecksumKind::Sum8:
    case ChecksumKind::Xor8:
    case ChecksumKind::Crc8:
        return 1;
    case ChecksumKind::Crc16Modbus:
    case ChecksumKind::Crc16CcittFalse:
    case ChecksumKind::Crc16Xmodem:
        return 2;
    case ChecksumKind::Crc32:
        return 4;
    }
    return 1;
}

std::string_view checksumName(ChecksumKind kind) {
    return names[static_cast<std::size_t>(kind)];
}

std::optional<ChecksumKind> checksumFromName(std::string_view name) {
    for (const ChecksumKind kind : allChecksumKinds) {
        const std::string_view candidate = checksumName(kind);
        if (candidate.size() != name.size())
            continue;
        bool same = true;
        // The equal lengths checked above keep i inside both strings.
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = lower(name[i]) == candidate[i];
        if (same)
            return kind;
    }
    return std::nullopt;
}

} // namespace vexlor
