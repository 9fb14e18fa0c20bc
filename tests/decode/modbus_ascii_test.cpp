/*
 * Checks Modbus frames sent as hex text, from the characters on the line to verdicts, pairing and
 * described fields. A request and its reply are checked together so that each learns its peer, and
 * those checks are then passed on to describe. Damaged and overlong frames are checked alone, as
 * the first frame of a capture.
 */
#include "decode/decoder_registry.h"
#include "decode_test_util.h"
#include "decode_verdicts.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

using namespace vexlor::test;

TEST(ModbusAscii, AReadAndItsReplyArePairedWithFieldsOverTheirHexDigits) {
    Capture capture;
    // The LRC is the two's complement of the byte sum: 11+03+00+6B+00+03 = 0x82, and 0x100 - 0x82
    // = 0x7E.
    capture.add(textBytes(":1103006B00037E\r\n"), true, 0);
    capture.add(textBytes(":110306022B0000006455\r\n"), false, 50'000);
    const auto decoder = makeDecoder("modbus-ascii");
    const auto checks = checkFrames(*decoder, capture.frames(), 0);
    ASSERT_EQ(checks[0].verdict, Verdict::Ok) << checks[0].problem;
    ASSERT_EQ(checks[1].verdict, Verdict::Ok) << checks[1].problem;
    EXPECT_EQ(checks[1].peer, 0);
    EXPECT_EQ(checks[0].peer, 1);
    EXPECT_EQ(checks[1].responseUs, 50'000);

    const FrameDescription request = describeAlone(*decoder, capture[0], checks[0]);
    EXPECT_EQ(request.summary, "Slave 17: Read Holding Registers 107, 3 registers");
    struct Expected {
        const char *name;
        std::size_t offset, length;
        const char *value;
    };
    // Offsets count characters, not decoded bytes. The ':' is at 0 and each byte takes two digits,
    // so the 16-bit starting address 006B (107) covers characters 5 to 8.
    const Expected fields[] = {
        {"Slave address", 1, 2, "17"}, {"Function", 3, 2, "3"}, {"Starting address", 5, 4, "107"},
        {"Quantity", 9, 4, "3"},       {"LRC", 13, 2, "0x7E"},
    };
    ASSERT_EQ(request.fields.size(), std::size(fields));
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        EXPECT_EQ(request.fields[i].name, fields[i].name);
        EXPECT_EQ(request.fields[i].offset, fields[i].offset) << fields[i].name;
        EXPECT_EQ(request.fields[i].length, fields[i].length) << fields[i].name;
        EXPECT_EQ(request.fields[i].value, fields[i].value) << fields[i].name;
    }
    EXPECT_EQ(describeAlone(*decoder, capture[1], checks[1], &capture[0]).summary,
              "Slave 17: Read Holding Registers reply: 555, 0, 100");
}

// Where several things are wrong, the table fixes which one is named: an empty frame lacks its ':'
// before it lacks its CR LF.
TEST(ModbusAscii, BrokenFramesAreNamed) {
    const VerdictCase cases[] = {
        {":1103006B00037E\r\n", Verdict::Ok, ""},
        {":1103006b00037e\r\n", Verdict::Ok, ""}, // lower-case digits are read too
        {":1103006B00037F\r\n", Verdict::BadChecksum, "LRC does not match"},
        {"1103006B00037E\r\n", Verdict::Malformed, "no ':' at the start"},
        {":1103006B00037E", Verdict::Malformed, "no CR LF at the end"},
        {":1103006B00037E\n", Verdict::Malformed, "no CR LF at the end"},
        {":1103006B00037\r\n", Verdict::Malformed, "odd number of hex digits"},
        {":11G3006B00037E\r\n", Verdict::Malformed, "not a hex digit"},
        {":11EE\r\n", Verdict::Malformed, "shorter than address, function and LRC"},
        {"", Verdict::Malformed, "no ':' at the start"},
        {":", Verdict::Malformed, "no CR LF at the end"},
    };
    for (const VerdictCase &c : cases) {
        // A new decoder per case means no frame can be paired with one from an earlier row.
        expectVerdict(*makeDecoder("modbus-ascii"), c, true);
    }
}

TEST(ModbusAscii, AFrameLongerThanTheLineAllowsIsRefusedWithoutReadingIt) {
    std::string text = ":";
    // 600 digits make 300 bytes, over the limit of 256. All zeros have an LRC of 00, so the length
    // is the only thing wrong with this frame.
    text.append(2 * 300, '0');
    text += "\r\n";
    const auto decoder = makeDecoder("modbus-ascii");
    const Bytes bytes = textBytes(text);
    const FrameCheck check = decoder->check(0, {bytes, true, 0});
    EXPECT_EQ(check.verdict, Verdict::Malformed);
    EXPECT_EQ(check.problem, "longer than 256 bytes");
}

} // namespace
} // namespace vexlor
