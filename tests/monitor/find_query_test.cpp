// The find bar's reading of its fields: hex by the send line's rules with bad tokens refused,
// text as typed, and the texts the bar shows about a search.

#include "monitor/find_query.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vexlor {
namespace {

TEST(FindQuery, HexAndTextReadIntoBytesOrAnError) {
    using Bytes = std::vector<std::uint8_t>;
    const struct {
        const char16_t *text;
        PatternSyntax syntax;
        Bytes bytes;
        const char *error; // empty: none
    } cases[] = {
        {u"0D 0A", PatternSyntax::Hex, {0x0D, 0x0A}, ""},
        {u"d a", PatternSyntax::Hex, {0x0D, 0x0A}, ""},          // one digit, lower case
        {u"  0d 0A\t", PatternSyntax::Hex, {0x0D, 0x0A}, ""},    // trimmed like the send line
        {u"41  42", PatternSyntax::Hex, {0x41, 0x00, 0x42}, ""}, // two spaces: the byte 0
        {u"1234", PatternSyntax::Hex, {0x34}, ""},               // the last two digits count
        {u"", PatternSyntax::Hex, {}, "Type the bytes to find in hex, such as 0D 0A"},
        {u" \t ", PatternSyntax::Hex, {}, "Type the bytes to find in hex, such as 0D 0A"},
        {u"0D 0G", PatternSyntax::Hex, {}, "\"0G\" is no hex byte"},
        {u"0D,0A", PatternSyntax::Hex, {}, "\"0D,0A\" is no hex byte"},
        {u"0D\t0A", PatternSyntax::Hex, {}, "\"0D\t0A\" is no hex byte"},
        {u"\u00C40", PatternSyntax::Hex, {}, "\"\u00C40\" is no hex byte"},
        {u"OK", PatternSyntax::Text, {'O', 'K'}, ""},
        {u" a ", PatternSyntax::Text, {' ', 'a', ' '}, ""}, // nothing trimmed
        {u"\u00C4", PatternSyntax::Text, {0xC4}, ""},       // Latin-1 is one byte
        {u"", PatternSyntax::Text, {}, "Type the text to find"},
        {u"a\u20ACb", PatternSyntax::Text, {}, "\"\u20AC\" is no 8-bit character"},
    };
    for (const auto &c : cases) {
        FindQuery query;
        query.text = QString::fromUtf16(c.text);
        query.syntax = c.syntax;
        const FindPattern read = readFindQuery(query);
        SCOPED_TRACE(query.text.toStdString());
        EXPECT_EQ(read.pattern.bytes, c.bytes);
        EXPECT_EQ(read.error.toStdString(), QString::fromUtf8(c.error).toStdString());
    }
}

TEST(FindQuery, CaseAndDirectionPassToThePatternIgnoringCaseOnlyForText) {
    FindQuery query;
    query.text = QStringLiteral("4F");
    query.ignoreCase = true;
    query.direction = SearchDirection::Transmitted;
    FindPattern read = readFindQuery(query);
    EXPECT_FALSE(read.pattern.ignoreCase); // hex bytes are exact
    EXPECT_EQ(read.pattern.direction, SearchDirection::Transmitted);

    query.syntax = PatternSyntax::Text;
    read = readFindQuery(query);
    EXPECT_TRUE(read.pattern.ignoreCase);
    EXPECT_EQ(read.pattern.direction, SearchDirection::Transmitted);
}

TEST(FindQuery, StatusTexts) {
    EXPECT_EQ(foundText(3, 17, false), "Match 3 of 17");
    EXPECT_EQ(foundText(1, 17, true), "Match 1 of 17, wrapped around");
    EXPECT_EQ(foundText(0, -1, false), "Found");
    EXPECT_EQ(foundText(0, -1, true), "Found, wrapped around");

    FindQuery hex;
    hex.text = QStringLiteral("d a");
    EXPECT_EQ(notFoundText(hex, readFindQuery(hex).pattern), "Not found: 0D 0A");
    FindQuery text;
    text.syntax = PatternSyntax::Text;
    text.text = QStringLiteral("OK");
    EXPECT_EQ(notFoundText(text, readFindQuery(text).pattern), "Not found");
}

} // namespace
} // namespace vexlor
