/*
 * Checks two number conversions with fixed inputs and results. HexToInt makes a signed 32-bit
 * integer of a text and gives a value even where the characters are no hex digits, so odd
 * characters are pinned down beside proper ones. IntToBin writes an unsigned value as binary
 * digits. The tests share no state and can run in any order.
 */
#include "convert/number_convert.h"

#include <gtest/gtest.h>
#include <string>

namespace vexlor {
namespace {

TEST(HexToInt, ReadsWhatTheSendLineMayHold) {
    struct Case {
        std::string text;
        std::int32_t expected;
    };
    // Each character's value is or-ed into the result shifted left by four bits: 'Z' counts as 35,
    // or 0x23, so "ZZ" is 0x230 | 0x23 = 0x233.
    const Case cases[] = {
        {"", 0},
        {"0", 0},
        {"41", 65},
        {"0d", 13},
        {"ff", 255},
        {"FF", 255},
        {"fF", 255},
        {"7FFFFFFF", 2147483647},
        {"FFFFFFFF", -1},
        {"80000000", INT32_MIN},
        {"123456789", 0x23456789}, // nine digits: only the last eight count
        {"FFFFFFFF41", -191},      // 0xFFFFFF41
        {"G", 16},
        {"g", 16},
        {"1G", 16}, // G's 16 overlaps the shifted 1
        {"ZZ", 0x233},
        {"zz", 0x233},
        {":", 3}, // the characters between '9' and 'A' give 3 to 9
        {"@", 9},
        {"[", 36}, // above 'Z'
        {"\xFF", 200},
        {"-1", -47}, // '-' gives -3, which sets every higher bit
        {" ", -16},
        {"\t", -39},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HexToInt(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Masking drops the sign and the higher digits: "-1" gives -47, which is 0xFFFFFFD1, so 0xD1
// remains.
TEST(HexToInt, LowByteIsWhatASendTokenContributes) {
    EXPECT_EQ(HexToInt("-1") & 255, 0xD1);
    EXPECT_EQ(HexToInt("141") & 255, 0x41);
    EXPECT_EQ(HexToInt("FFF") & 255, 0xFF);
    EXPECT_EQ(HexToInt("ZZ") & 255, 0x33);
}

TEST(IntToBin, DigitsWithoutLeadingZeros) {
    struct Case {
        std::uint32_t value;
        std::string expected;
    };
    const Case cases[] = {
        {0, "0"},
        {1, "1"},
        {5, "101"},
        {65, "1000001"},
        {128, "10000000"},
        {255, "11111111"},
        {256, "100000000"},
        {0x80000000U, "1" + std::string(31, '0')},
        {0xFFFFFFFFU, std::string(32, '1')},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IntToBin(c.value), c.expected) << c.value;
    }
}

} // namespace
} // namespace vexlor
