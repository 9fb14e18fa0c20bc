/*
 * Checks the checksum functions against known results: the value and byte width of each kind,
 * empty input, a Modbus frame that carries its own CRC, and the way from a kind to its name and
 * back. Kinds are passed as values, so one table serves them all.
 */
#include "convert/checksum.h"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace vexlor {
namespace {

// The span only points into the text, so the text must outlive it; the string literals used here
// do.
std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

TEST(Checksum, EveryKindGivesItsPublishedCheckValue) {
    struct Case {
        ChecksumKind kind;
        std::uint32_t check; // of the ASCII text "123456789"
        // Size of the checksum in bytes, not bits.
        std::size_t width;
    };
    const Case cases[] = {
        {ChecksumKind::Sum8, 0xDD, 1}, // 477 mod 256
        {ChecksumKind::Xor8, 0x31, 1},          {ChecksumKind::Crc8, 0xF4, 1},
        {ChecksumKind::Crc16Modbus, 0x4B37, 2}, {ChecksumKind::Crc16CcittFalse, 0x29B1, 2},
        {ChecksumKind::Crc16Xmodem, 0x31C3, 2}, {ChecksumKind::Crc32, 0xCBF43926u, 4},
    };
    // Ties the table to the list of kinds: a new kind stops the build until a row is added. It
    // compares the counts only, so a row entered twice would not be noticed.
    static_assert(std::size(cases) == std::size(allChecksumKinds));
    for (const Case &c : cases) {
        EXPECT_EQ(computeChecksum(c.kind, asBytes("123456789")), c.check) << checksumName(c.kind);
        EXPECT_EQ(checksumWidth(c.kind), c.width) << checksumName(c.kind);
    }
}

TEST(Checksum, NothingToCheckGivesTheInitialValueAfterTheFinalStep) {
    const std::span<const std::uint8_t> none;
    EXPECT_EQ(computeChecksum(ChecksumKind::Sum8, none), 0u);
    EXPECT_EQ(computeChecksum(ChecksumKind::Crc16Modbus, none), 0xFFFFu);
    EXPECT_EQ(computeChecksum(ChecksumKind::Crc16CcittFalse, none), 0xFFFFu);
    EXPECT_EQ(computeChecksum(ChecksumKind::Crc16Xmodem, none), 0u);
    // CRC-32 starts from all ones and inverts at the end, so no input gives 0, whereas the two
    // CRC-16 kinds above show their starting value of 0xFFFF.
    EXPECT_EQ(computeChecksum(ChecksumKind::Crc32, none), 0u);
}

TEST(Checksum, AModbusRequestWithItsCrcAppendedChecksToZero) {
    // A frame followed by its own CRC-16/MODBUS, low byte first, leaves a zero remainder.
    const std::vector<std::uint8_t> frame = {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87};
    // Over the six bytes before the CRC the result is 0x8776, which the frame stores as 0x76,
    // 0x87.
    EXPECT_EQ(computeChecksum(ChecksumKind::Crc16Modbus, std::span(frame).first(6)), 0x8776u);
    EXPECT_EQ(computeChecksum(ChecksumKind::Crc16Modbus, frame), 0u);
}

TEST(Checksum, NamesRoundTripAndOtherTextsAreRefused) {
    for (const ChecksumKind kind : allChecksumKinds)
        EXPECT_EQ(checksumFromName(checksumName(kind)), kind);
    EXPECT_EQ(checksumFromName("CRC-16/Modbus"), ChecksumKind::Crc16Modbus);
    // A name must match as a whole: a trailing blank or an extra character is refused, as is the
    // empty text.
    for (const std::string_view other : {"", "crc16", "crc-16/modbus ", "sum-88", "crc-32x"})
        EXPECT_FALSE(checksumFromName(other).has_value()) << other;
}

} // namespace
} // namespace vexlor
