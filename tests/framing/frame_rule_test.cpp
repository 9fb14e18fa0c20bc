/*
 * Table-driven checks of the parser that turns typed framing-rule text into a rule, of the writer
 * that turns a rule back into text, and of the gap threshold worked out from a rule and a line's
 * timing. Accepted texts go through the parser, have their fields compared, then are written out
 * and parsed again, which must give an equal rule. Refused texts must yield no rule and an error
 * holding both the specific reason and the list of accepted forms. Rows share no state, so new
 * ones can go anywhere in a table.
 */
#include "framing/frame_rule.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vexlor {
namespace {

TEST(FrameRule, AcceptsEveryWrittenForm) {
    // Fields that a rule's kind does not use are still compared, so a row gives them as 0 or
    // empty.
    struct Case {
        const char *text;
        FrameRuleKind kind;
        double gap;
        std::vector<std::uint8_t> delimiter;
        std::int32_t length;
        const char *writtenBack;
    };
    // Case and stray spaces are accepted on input, but the written form is fixed: lower-case
    // words, upper-case hex, no spaces. "modbus" has the same kind and gap as "gap=3.5chars" yet
    // keeps its own name when written back, so the rule must carry more than those two values.
    const Case table[] = {
        {"chunk", FrameRuleKind::Chunk, 0, {}, 0, "chunk"},
        {"gap=20ms", FrameRuleKind::GapMillis, 20, {}, 0, "gap=20ms"},
        {"gap=20 ms", FrameRuleKind::GapMillis, 20, {}, 0, "gap=20ms"},
        {"gap=0.5ms", FrameRuleKind::GapMillis, 0.5, {}, 0, "gap=0.5ms"},
        {"gap=3.5chars", FrameRuleKind::GapChars, 3.5, {}, 0, "gap=3.5chars"},
        {"GAP=2 Chars", FrameRuleKind::GapChars, 2, {}, 0, "gap=2chars"},
        {"modbus", FrameRuleKind::GapChars, 3.5, {}, 0, "modbus"},
        {"delim=0A", FrameRuleKind::Delimiter, 0, {0x0A}, 0, "delim=0A"},
        {"delim=0d0a", FrameRuleKind::Delimiter, 0, {0x0D, 0x0A}, 0, "delim=0D0A"},
        {"delim=0D 0A", FrameRuleKind::Delimiter, 0, {0x0D, 0x0A}, 0, "delim=0D0A"},
        {" delim = C0 ", FrameRuleKind::Delimiter, 0, {0xC0}, 0, "delim=C0"},
        {"length=8", FrameRuleKind::Length, 0, {}, 8, "length=8"},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.text);
        const FrameRuleParse parsed = parseFrameRule(c.text);
        ASSERT_TRUE(parsed.rule) << parsed.error;
        EXPECT_EQ(parsed.rule->kind, c.kind);
        // Exact comparison of doubles works because 20, 0.5, 3.5 and 2 have exact binary forms.
        EXPECT_EQ(parsed.rule->gap, c.gap);
        EXPECT_EQ(parsed.rule->delimiter, c.delimiter);
        EXPECT_EQ(parsed.rule->length, c.length);
        EXPECT_EQ(frameRuleText(*parsed.rule), c.writtenBack);
        // What is written back reads as the same rule.
        EXPECT_EQ(parseFrameRule(frameRuleText(*parsed.rule)).rule, parsed.rule);
    }
}

TEST(FrameRule, RefusesBadValuesNamingTheAcceptedForms) {
    struct Case {
        const char *text;
        const char *why;
    };
    // The unit is judged before the number: "gap=-1" is told about its unit, "gap=-1ms" about its
    // value. NaN needs its own row because it compares false with everything, so a plain "gap <=
    // 0" test would let it in. 4000000 ms is 4000 s, over the 3600 s limit; the long delimiter has
    // 17 bytes, 00 to 10 hex; the last length overflows 32 bits.
    const Case table[] = {
        {"gap=-1ms", "needs a gap greater than 0"},
        {"gap=-1", "needs a unit"},
        {"gap=0ms", "needs a gap greater than 0"},
        {"gap=0chars", "needs a gap greater than 0"},
        {"gap=ms", "needs a gap greater than 0"},
        {"gap=nanms", "needs a gap greater than 0"},
        {"gap=20", "needs a unit"},
        {"gap=4000000ms", "longer than an hour"},
        {"delim=", "needs at least one hex byte"},
        {"delim=   ", "needs at least one hex byte"},
        {"delim=0G", "needs hex bytes"},
        {"delim=0D0", "in pairs"},
        {"delim=0 D", "in pairs"},
        {"delim=000102030405060708090A0B0C0D0E0F10", "more than 16"},
        {"length=0", "greater than 0"},
        {"length=-3", "greater than 0"},
        {"length=2.5", "greater than 0"},
        {"length=99999999999", "greater than 0"},
        {"lines", "is not a framing rule"},
        {"size=8", "is not a framing rule"},
        {"", "is not a framing rule"},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.text);
        const FrameRuleParse parsed = parseFrameRule(c.text);
        EXPECT_FALSE(parsed.rule);
        EXPECT_NE(parsed.error.find(c.why), std::string::npos) << parsed.error;
        EXPECT_NE(parsed.error.find(kFrameRuleForms), std::string::npos) << parsed.error;
        // Position 0 means the message must open with the quote, not merely contain one.
        EXPECT_EQ(parsed.error.find('\''), 0u) << "the message quotes what was typed";
    }
}

TEST(FrameRule, GapThresholdsInCharactersFollowTheLineSettings) {
    struct Case {
        const char *rule;
        LineTiming timing;
        std::optional<std::int64_t> micros;
    };
    // Fractions round up, not to nearest: 3.5 characters of 11 bits at 9600 baud take 4010.4 us
    // and give 4011. Millisecond gaps ignore the line settings, and rules without a gap have no
    // threshold.
    const Case table[] = {
        {"modbus", lineTimingOf(9600, 8, Parity::None), 3646},       // 3645.83 us
        {"modbus", lineTimingOf(115200, 8, Parity::None), 304},      // 303.8 us
        {"modbus", lineTimingOf(9600, 8, Parity::Even), 4011},       // 11 bits: 4010.4 us
        {"gap=1chars", lineTimingOf(9600, 7, Parity::Odd, 2), 1146}, // 11 bits
        {"gap=1chars", lineTimingOf(2400, 7, Parity::None), 3750},   // 9 bits: exact
        {"gap=20ms", lineTimingOf(9600, 8, Parity::None), 20000},
        {"gap=0.0001ms", lineTimingOf(9600, 8, Parity::None), 1}, // never below 1 us
        {"chunk", lineTimingOf(9600, 8, Parity::None), std::nullopt},
        {"delim=0A", lineTimingOf(9600, 8, Parity::None), std::nullopt},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.rule);
        // The optional is dereferenced unchecked, so each rule text in this table must parse.
        EXPECT_EQ(gapThresholdMicros(*parseFrameRule(c.rule).rule, c.timing), c.micros);
    }
}

} // namespace
} // namespace vexlor

namespace vexlor {
namespace {

TEST(FrameRule, ALengthFieldRuleReadsAndWritesBackEachPart) {
    struct Case {
        const char *text;
        const char *writtenBack; // nullptr: refused
        const char *why;         // what the refusal says
    };
    // The maximum is written out even when it was not typed, as 4096. Optional parts may be typed
    // in another order than they are written: the third row gives start before max and gets max
    // before start.
    const Case table[] = {
        {"field=2:1:be:payload", "field=2:1:be:payload:max=4096", nullptr},
        {"FIELD=0:2:LE:frame:adjust=-2:max=300", "field=0:2:le:frame:adjust=-2:max=300", nullptr},
        {"field=3:4:be:after:tail=2:start=aa 55:max=64",
         "field=3:4:be:after:tail=2:max=64:start=AA55", nullptr},
        {"field=2:1:be", nullptr, "needs the field's offset, size, order and what it counts"},
        {"field=x:1:be:frame", nullptr, "needs an offset"},
        {"field=0:3:be:frame", nullptr, "needs a size of 1, 2 or 4"},
        {"field=0:1:middle:frame", nullptr, "needs the order be or le"},
        {"field=0:1:be:words", nullptr, "needs frame, after or payload"},
        {"field=0:1:be:frame:max=0", nullptr, "needs a max from 1 to 65536"},
        {"field=0:1:be:frame:start=A", nullptr, "needs the start bytes in hex"},
        {"field=0:1:be:frame:colour=red", nullptr, "has an unknown part 'colour=red'"},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.text);
        const FrameRuleParse parsed = parseFrameRule(c.text);
        if (c.writtenBack == nullptr) {
            ASSERT_FALSE(parsed.rule);
            EXPECT_NE(parsed.error.find(c.why), std::string::npos) << parsed.error;
            EXPECT_NE(parsed.error.find(kFrameRuleForms), std::string::npos) << parsed.error;
            continue;
        }
        ASSERT_TRUE(parsed.rule) << parsed.error;
        EXPECT_EQ(parsed.rule->kind, FrameRuleKind::LengthField);
        // Frame ends come from the bytes themselves, so this kind works on a log without times.
        EXPECT_FALSE(parsed.rule->needsTimes());
        EXPECT_EQ(frameRuleText(*parsed.rule), c.writtenBack);
        EXPECT_EQ(parseFrameRule(frameRuleText(*parsed.rule)).rule, parsed.rule);
    }
    // Copied by value, since the parse result is a temporary that is gone after this statement.
    // Offset, size and tail all differ, so a mix-up between them would show.
    const LengthFieldRule field =
        parseFrameRule("field=3:4:be:after:tail=2:start=AA55").rule->field;
    EXPECT_EQ(field.start, (std::vector<std::uint8_t>{0xAA, 0x55}));
    EXPECT_EQ(field.offset, 3);
    EXPECT_EQ(field.size, 4);
    EXPECT_EQ(field.tail, 2);
}

} // namespace
} // namespace vexlor
