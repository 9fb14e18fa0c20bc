// SLIP and COBS: the two byte-stuffing framings, decoded to their payloads.
#include "decode/decoder_registry.h"
#include "decode_test_util.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

using namespace vexlor::test;

// One row of a framing table; what the last member is compared with depends on the verdict.
struct Case {
    const char *frame; // hex
    Verdict verdict;
    const char *problemOrSummary; // the problem when not ok, the summary when ok
};

// One decoder judges all rows of a table, each as frame 0, so a verdict must not depend on the
// frames judged before it.
void runTable(const char *decoderName, std::span<const Case> cases) {
    const auto decoder = makeDecoder(decoderName);
    for (const Case &c : cases) {
        const Bytes bytes = hexToBytes(c.frame);
        const FrameBytes frame{bytes, false, 0};
        const FrameCheck check = decoder->check(0, frame);
        EXPECT_EQ(check.verdict, c.verdict) << decoderName << ": " << c.frame;
        // Malformed frames are described too, although their summary is not compared: describe has
        // to cope with every frame that check has seen.
        const FrameDescription d = describeAlone(*decoder, frame, check);
        if (c.verdict == Verdict::Ok)
            EXPECT_EQ(d.summary, c.problemOrSummary) << c.frame;
        else
            EXPECT_EQ(check.problem, c.problemOrSummary) << c.frame;
    }
}

TEST(Slip, FramesDecodeToTheirPayloadsAndBadEscapesAreMalformed) {
    // C0 is END and DB is ESC; DB DC stands for a C0 in the payload and DB DD for a DB. In the
    // third row the two leading ENDs are skipped and the escapes give C0 DB. An END after data
    // must be the last byte, and in "01 DB C0" the broken escape is reported, since the C0 follows
    // an ESC.
    const Case cases[] = {
        {"01 02 03 C0", Verdict::Ok, "SLIP: 3 bytes: 01 02 03"},
        {"C0 01 02 03 C0", Verdict::Ok, "SLIP: 3 bytes: 01 02 03"},
        {"C0 C0 DB DC DB DD C0", Verdict::Ok, "SLIP: 2 bytes: C0 DB"},
        {"C0", Verdict::Ok, "SLIP: empty packet"},
        {"C0 C0", Verdict::Ok, "SLIP: empty packet"},
        {"01 DB 02 C0", Verdict::Malformed, "ESC not followed by ESC_END or ESC_ESC"},
        {"01 DB C0", Verdict::Malformed, "ESC not followed by ESC_END or ESC_ESC"},
        {"01 C0 02 C0", Verdict::Malformed, "END inside the frame"},
        {"C0 01 02", Verdict::Malformed, "no END at the end"}, // cut off by the capture's end
        {"", Verdict::Malformed, "no END at the end"},
    };
    runTable("slip", cases);
}

TEST(Slip, PayloadFieldCoversTheEscapedBytes) {
    const auto decoder = makeDecoder("slip");
    const Bytes bytes = hexToBytes("C0 41 DB DC 42 C0");
    // No check is passed, so describe has to work the payload out from the bytes alone. The
    // description needs a name because findField returns a pointer into it and its overload for
    // temporaries is deleted.
    const FrameDescription d = describeAlone(*decoder, {bytes, true, 0});
    const DecodedField *payload = findField(d, "Payload");
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->offset, 1u);
    // Offset and length count the bytes as sent, 41 DB DC 42, so the length is 4 while the decoded
    // value has 3 bytes.
    EXPECT_EQ(payload->length, 4u);
    EXPECT_EQ(payload->value, "41 C0 42");
    EXPECT_EQ(payload->meaning, "3 bytes");
}

// A code byte n is followed by n - 1 data bytes and then stands for a zero, except in the last
// block. In "03 11 22 02 33 00", 03 brings 11 22 and a zero, 02 brings 33, and the final 00 only
// closes the frame. In "05 11 22 00" the code asks for four data bytes where two are left.
TEST(Cobs, FramesDecodeToTheirPayloadsAndStrayZerosAreMalformed) {
    // The encodings from the method's published examples, each closed by its zero byte.
    const Case cases[] = {
        {"01 01 00", Verdict::Ok, "COBS: 1 byte: 00"},
        {"01 01 01 00", Verdict::Ok, "COBS: 2 bytes: 00 00"},
        {"01 02 11 01 00", Verdict::Ok, "COBS: 3 bytes: 00 11 00"},
        {"03 11 22 02 33 00", Verdict::Ok, "COBS: 4 bytes: 11 22 00 33"},
        {"05 11 22 33 44 00", Verdict::Ok, "COBS: 4 bytes: 11 22 33 44"},
        {"02 11 01 01 01 00", Verdict::Ok, "COBS: 4 bytes: 11 00 00 00"},
        {"01 00", Verdict::Ok, "COBS: empty packet"},
        {"00", Verdict::Malformed, "empty frame"},
        {"03 11 00 22 00", Verdict::Malformed, "zero byte inside the frame"},
        {"03 11 22 00 00", Verdict::Malformed, "zero byte inside the frame"},
        {"05 11 22 00", Verdict::Malformed, "block runs past the frame's end"},
        {"03 11 22", Verdict::Malformed, "no zero byte at the end"},
        {"", Verdict::Malformed, "no zero byte at the end"},
    };
    runTable("cobs", cases);
}

TEST(Cobs, AFullBlockOf254BytesAddsNoZero) {
    // 255 starts a block of 254 data bytes that stands for no zero; the payload is 254 + 1.
    std::string hex = "FF";
    // The space before each byte matters: hexToBytes splits at white space, and without it the
    // digits would run together into one token.
    for (int i = 1; i <= 254; ++i)
        hex += " 11";
    hex += " 02 22 00";
    const auto decoder = makeDecoder("cobs");
    const Bytes bytes = hexToBytes(hex);
    const FrameBytes frame{bytes, false, 0};
    ASSERT_EQ(decoder->check(0, frame).verdict, Verdict::Ok);
    const FrameDescription description = describeAlone(*decoder, frame);
    const DecodedField *payload = findField(description, "Payload");
    ASSERT_NE(payload, nullptr);
    // Had the full block added a zero, this would be 256 bytes.
    EXPECT_EQ(payload->meaning, "255 bytes");
}

} // namespace
} // namespace vexlor
