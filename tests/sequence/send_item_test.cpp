// Send items: escapes, hex, checksums with their published check values, and the order of the
// parts of an item's bytes.

#include "sequence/send_item.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

// Copies characters to bytes. A view made from a plain literal ends at its first zero byte, so
// expected values that contain 0x00 are written as lists instead.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(SendItemText, EscapesAndTheirFaults) {
    struct Case {
        std::string_view text;
        std::vector<std::uint8_t> want;
        SequenceErrorKind error;
        std::size_t position;
    };
    // On an error the position is the offset of the backslash that opens the bad escape, not of
    // the character that spoils it: in "ab\xG1" it is 2, although the G stands at 4. A lone
    // backslash at the end counts as an unknown escape, and hex digits may be in either case.
    const Case cases[] = {
        {"PING\\r\\n", bytes("PING\r\n"), SequenceErrorKind::None, 0},
        {"a\\tb\\\\c", bytes("a\tb\\c"), SequenceErrorKind::None, 0},
        {"\\x00\\xfF\\x41", {0x00, 0xFF, 0x41}, SequenceErrorKind::None, 0},
        {"ok\\q", {}, SequenceErrorKind::UnknownEscape, 2},
        {"end\\", {}, SequenceErrorKind::UnknownEscape, 3},
        {"\\x4", {}, SequenceErrorKind::OddHexDigits, 0},
        {"ab\\xG1", {}, SequenceErrorKind::OddHexDigits, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const BytesResult got = parseEscapedText(c.text);
        EXPECT_EQ(got.error.kind, c.error);
        if (c.error == SequenceErrorKind::None) {
            EXPECT_EQ(got.bytes, c.want);
            // What escapeText writes reads back as the same bytes.
            EXPECT_EQ(parseEscapedText(escapeText(got.bytes)).bytes, c.want);
        } else {
            EXPECT_EQ(got.error.position, c.position);
            // Good bytes ahead of the fault, such as the "ok" of "ok\q", are not handed out, so a
            // caller cannot send half a text.
            EXPECT_TRUE(got.bytes.empty());
        }
    }
}

TEST(SendItemText, HexDigitsAndTheirFaults) {
    struct Case {
        std::string_view text;
        std::vector<std::uint8_t> want;
        SequenceErrorKind error;
        std::size_t position;
    };
    // Spaces between pairs are optional, but a pair may not span one. In "01 0 03" the lone 0 at
    // offset 3 is the fault; it is not joined to the 0 of "03".
    const Case cases[] = {
        {"01 03 00 0a", {0x01, 0x03, 0x00, 0x0A}, SequenceErrorKind::None, 0},
        {"0103FF", {0x01, 0x03, 0xFF}, SequenceErrorKind::None, 0},
        {"01 0 03", {}, SequenceErrorKind::OddHexDigits, 3},
        {"01 03 4", {}, SequenceErrorKind::OddHexDigits, 6},
        {"01 zz", {}, SequenceErrorKind::BadHexDigit, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const BytesResult got = parseHexText(c.text);
        EXPECT_EQ(got.error.kind, c.error);
        // Failing cases leave want empty, so this line also checks that no partial bytes come
        // back.
        EXPECT_EQ(got.bytes, c.want);
        if (c.error != SequenceErrorKind::None) {
            EXPECT_EQ(got.error.position, c.position);
        }
    }
}

TEST(SendItemBytes, ChecksumsCarryThePublishedCheckValuesInTheirOrder) {
    struct Case {
        ChecksumKind kind;
        ChecksumOrder order;
        std::vector<std::uint8_t> tail;
    };
    // CRC-16/MODBUS of "123456789" is 0x4B37, so low byte first gives 37 4B and high byte first 4B
    // 37. Sum8 adds 0x31 to 0x39, which is 477 or 0x1DD, and keeps the low byte 0xDD.
    const Case cases[] = {
        {ChecksumKind::Crc16Modbus, ChecksumOrder::LowFirst, {0x37, 0x4B}},
        {ChecksumKind::Crc16Modbus, ChecksumOrder::HighFirst, {0x4B, 0x37}},
        {ChecksumKind::Crc16CcittFalse, ChecksumOrder::HighFirst, {0x29, 0xB1}},
        {ChecksumKind::Crc32, ChecksumOrder::LowFirst, {0x26, 0x39, 0xF4, 0xCB}},
        {ChecksumKind::Crc32, ChecksumOrder::HighFirst, {0xCB, 0xF4, 0x39, 0x26}},
        {ChecksumKind::Sum8, ChecksumOrder::LowFirst, {0xDD}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(checksumName(c.kind)));
        SendItem item;
        item.body = "123456789";
        item.checksum = ItemChecksum{c.kind, c.order};
        const BytesResult got = itemBytes(item);
        // An assertion here leaves the whole test, so the cases after a failed one do not run.
        ASSERT_FALSE(got.error.failed()) << got.error.reason;
        std::vector<std::uint8_t> want = bytes("123456789");
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(got.bytes, want);
    }
}

TEST(SendItemBytes, TheChecksumCoversTheBodyAndTheEndingComesLast) {
    SendItem item;
    item.format = BodyFormat::Hex;
    // Spells the characters 1 to 9 as hex, so the checksum must be the same 37 4B as for the text
    // body. This shows that it is taken over the decoded bytes and not over the digits as typed.
    item.body = "31 32 33 34 35 36 37 38 39";
    item.ending = LineEnding::CrLf;
    item.checksum = ItemChecksum{ChecksumKind::Crc16Modbus, ChecksumOrder::LowFirst};
    const BytesResult got = itemBytes(item);
    ASSERT_FALSE(got.error.failed());
    std::vector<std::uint8_t> want = bytes("123456789");
    // The line ending follows the checksum and is not covered by it; with CR and LF included the
    // two checksum bytes would differ.
    want.insert(want.end(), {0x37, 0x4B, '\r', '\n'});
    EXPECT_EQ(got.bytes, want);
}

TEST(SendItemBytes, BadItemsSendNothing) {
    struct Case {
        const char *what;
        SendItem item;
        SequenceErrorKind error;
    };
    SendItem zeroRepeat;
    zeroRepeat.body = "x";
    // The fields are the interval in ms and the count: five copies with no time between them are
    // refused.
    zeroRepeat.repeat = {0, 5};
    // Left at its defaults the item yields no byte, which is an error and not an empty send.
    SendItem empty;
    SendItem badHex;
    badHex.format = BodyFormat::Hex;
    badHex.body = "0";
    const Case cases[] = {
        {"a count with an interval of 0 ms", zeroRepeat, SequenceErrorKind::BadRepeat},
        {"no byte at all", empty, SequenceErrorKind::Empty},
        {"an odd hex digit", badHex, SequenceErrorKind::OddHexDigits},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const BytesResult got = itemBytes(c.item);
        EXPECT_EQ(got.error.kind, c.error);
        EXPECT_TRUE(got.bytes.empty());
        // Each failure also carries a text to show, not just its kind.
        EXPECT_FALSE(got.error.reason.empty());
    }
}

} // namespace
} // namespace vexlor
