/*
 * Checks how typed text becomes bytes to send and how the list of sent texts is kept. planSend
 * trims the text, turns it into bytes by the chosen mode and fills a SendPlan with them and with
 * the text to show; a false result means there is nothing to send. addToSendHistory edits a
 * caller's vector in place. Each test builds its own plans and lists.
 */
#include "convert/send_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SendText, TrimmingRemovesCodesUpTo32AtBothEnds) {
    EXPECT_EQ(trimSendText("  \t\r\n\x01hi there\x1F \0"), "hi there");
    // The explicit length keeps both zeros in the view; one made from the bare literal would end
    // at the first zero and be empty.
    EXPECT_EQ(trimSendText(std::string_view("\0a\0", 3)), "a");
    EXPECT_EQ(trimSendText("\x7F"), "\x7F"); // 127 is not blank
    EXPECT_EQ(trimSendText(" \xA0 "), "\xA0");
    EXPECT_EQ(trimSendText("   "), "");
}

TEST(SendText, HexModeReadsSpaceSeparatedTokens) {
    struct Case {
        std::string text;
        Bytes bytes;
        std::string sendText;
    };
    // In hex mode sendText is written anew from the bytes, two upper-case digits each, so it shows
    // what is really sent: "141 FFF" becomes "41 FF".
    const Case cases[] = {
        {"41 42 0d", {0x41, 0x42, 0x0D}, "41 42 0D"},
        {"1 2 3", {1, 2, 3}, "01 02 03"},
        {"41  42", {0x41, 0x00, 0x42}, "41 00 42"}, // an empty token is the byte 0
        {"41   42", {0x41, 0, 0, 0x42}, "41 00 00 42"},
        {"ZZ", {0x33}, "33"},                      // HexToInt gives 0x233
        {"  \t41 42\r\n ", {0x41, 0x42}, "41 42"}, // trimmed first: no empty tokens
        {"141 FFF", {0x41, 0xFF}, "41 FF"},        // only the last two digits count
        {"ab Cd", {0xAB, 0xCD}, "AB CD"},
        {"-1", {0xD1}, "D1"},
        {"41\t42", {0x42}, "42"}, // a tab is no separator: HexToInt("41\t42") is 0xFFFFD942
        {"7", {0x07}, "07"},
    };
    for (const Case &c : cases) {
        SendPlan plan;
        ASSERT_TRUE(planSend(c.text, SendMode::Hex, plan)) << c.text;
        EXPECT_EQ(plan.bytes, c.bytes) << c.text;
        EXPECT_EQ(plan.sendText, c.sendText) << c.text;
    }
}

TEST(SendText, AsciiModeSendsTheTrimmedCharactersAndKeepsTheTextAsTyped) {
    SendPlan plan;
    ASSERT_TRUE(planSend("  hello  ", SendMode::Ascii, plan));
    EXPECT_EQ(plan.bytes, (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(plan.sendText, "  hello  ");

    // The plan still holds "hello" here, so the exact comparison also shows that a successful call
    // replaces the bytes and does not append to them. Trimming touches the ends only: the tab in
    // the middle is sent.
    ASSERT_TRUE(planSend("a\tb\xE9", SendMode::Ascii, plan));
    EXPECT_EQ(plan.bytes, (Bytes{'a', '\t', 'b', 0xE9}));
}

TEST(SendText, ABlankTextSendsNothingAndLeavesThePlanAlone) {
    for (const SendMode mode : {SendMode::Hex, SendMode::Ascii}) {
        // Filled beforehand, so that a planSend which cleared the plan before returning false
        // would be noticed.
        SendPlan plan{{1, 2}, "before"};
        EXPECT_FALSE(planSend("", mode, plan));
        EXPECT_FALSE(planSend(" \t\r\n ", mode, plan));
        EXPECT_EQ(plan.bytes, (Bytes{1, 2}));
        EXPECT_EQ(plan.sendText, "before");
    }
}

TEST(SendText, LongInputIsPlannedWhole) {
    // 300 tokens: the caller splits the bytes into blocks for the 256-byte queue.
    std::string text;
    for (int i = 0; i < 300; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += static_cast<char>('0' + i % 10);
    }
    SendPlan plan;
    ASSERT_TRUE(planSend(text, SendMode::Hex, plan));
    EXPECT_EQ(plan.bytes.size(), 300U);
    // The last token has index 299, and 299 % 10 is 9.
    EXPECT_EQ(plan.bytes[299], 9);
}

TEST(SendText, HistoryPutsTheTextOnTopWithoutDuplicates) {
    struct Case {
        std::vector<std::string> before;
        std::string text;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {{}, "41", {"41"}},
        {{"a", "b"}, "c", {"c", "a", "b"}},
        {{"a", "b", "c"}, "b", {"b", "a", "c"}},
        {{"b", "a"}, "b", {"b", "a"}},
        {{"a", "b", "a", "c", "a"}, "a", {"a", "b", "c"}},
        {{"Hello"}, "hello", {"hello", "Hello"}}, // case-sensitive
        {{"x "}, "x", {"x", "x "}},               // exact: spaces count
    };
    for (const Case &c : cases) {
        // A copy, because the table is const and the call changes the list it is given.
        std::vector<std::string> history = c.before;
        addToSendHistory(history, c.text);
        EXPECT_EQ(history, c.after) << c.text;
    }
    std::vector<std::string> history = {"a", "b"};
    // The argument may refer to an element that the call itself moves or erases, so the text has
    // to survive the rearranging for "b" to reach the top.
    addToSendHistory(history, history[1]); // an entry of the list itself
    EXPECT_EQ(history, (std::vector<std::string>{"b", "a"}));
}

} // namespace
} // namespace vexlor
