/*
 * Checks the log searches against answers worked out by hand and against a plain reference search.
 * The helpers build a log of two-byte entries, a tag and then a data byte, and wrap it in a view
 * that borrows the vector's memory, so the vector must outlive the view. Repeating a forward or
 * backward search from beside the last hit collects the full list of starts, which is compared
 * with the expected list and with the count. Further tests cover range ends, wrapping, cancelling
 * through a shared flag and turning typed text into pattern bytes.
 */
#include "capture/log_search.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A log from runs of (tag, text): {{LogIn, "AB"}, {LogOut, "\r\n"}}.
struct Run {
    std::uint8_t tag;
    std::string text;
};

// A character takes two bytes, so entry n has its tag at byte 2n and its data at 2n + 1; {LogOut,
// "\r\n"} gives four bytes.
Bytes logOf(const std::vector<Run> &runs) {
    Bytes log;
    for (const Run &run : runs) {
        for (const char ch : run.text) {
            log.push_back(run.tag);
            log.push_back(static_cast<std::uint8_t>(ch));
        }
    }
    return log;
}

// The view's size is in bytes, not entries, and is narrowed to 32 bits, which the largest log here
// (10,000,000 bytes) fits easily.
LogView viewOf(const Bytes &log) {
    return {log.data(), static_cast<std::int32_t>(log.size())};
}

SearchPattern patternOf(const std::string &text, SearchDirection direction = SearchDirection::Both,
                        bool ignoreCase = false) {
    return {Bytes(text.begin(), text.end()), direction, ignoreCase};
}

// Every match start, by the definition and nothing clever.
std::vector<std::int32_t> naiveMatches(LogView log, const SearchPattern &pattern) {
    std::vector<std::int32_t> starts;
    // Folding turns 'A' (65) into 'a' (97) and leaves bytes outside A to Z as they are. It is
    // applied to log and pattern alike, so a pattern typed in capitals finds small letters too.
    const auto fold = [&](std::uint8_t b) {
        return pattern.ignoreCase && b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b + 32) : b;
    };
    // Zero can stand for either direction because the tags themselves are 1 and 2.
    const std::uint8_t tag = pattern.direction == SearchDirection::Received      ? LogIn
                             : pattern.direction == SearchDirection::Transmitted ? LogOut
                                                                                 : 0;
    const auto size = static_cast<std::int32_t>(pattern.bytes.size());
    // The size test is needed because an empty pattern would otherwise match at each start. With
    // 12 entries and 2 pattern bytes, the starts tried are 0 to 10.
    for (std::int32_t start = 0; size > 0 && start + size <= log.entries(); ++start) {
        bool match = true;
        for (std::int32_t k = 0; k < size && match; ++k) {
            const std::uint8_t *entry = log.data + 2 * (start + k);
            match = (tag == 0 || entry[0] == tag) &&
                    fold(entry[1]) == fold(pattern.bytes[static_cast<std::size_t>(k)]);
        }
        if (match) {
            starts.push_back(start);
        }
    }
    return starts;
}

// Resuming one entry after the hit's start, not after its end, keeps overlapping matches: "AA" in
// "AAA" gives 0 and 1.
std::vector<std::int32_t> allForward(LogView log, const SearchPattern &pattern) {
    std::vector<std::int32_t> starts;
    for (SearchResult r = findForward(log, pattern, 0, log.entries());
         r.status == SearchStatus::Found;
         r = findForward(log, pattern, r.entry + 1, log.entries())) {
        starts.push_back(r.entry);
    }
    return starts;
}

// The upper bound excludes the start it names, so passing the last hit as the new bound moves the
// search below it; an inclusive bound would find the same hit forever. Inserting at the front
// yields ascending order, comparable with the forward list.
std::vector<std::int32_t> allBackward(LogView log, const SearchPattern &pattern) {
    std::vector<std::int32_t> starts;
    for (SearchResult r = findBackward(log, pattern, 0, log.entries());
         r.status == SearchStatus::Found; r = findBackward(log, pattern, 0, r.entry)) {
        starts.insert(starts.begin(), r.entry);
    }
    return starts;
}

// "BA" is found at entry 1, a received B before a transmitted A, and at entry 3, where the
// directions are swapped. The control bytes stand in literals of their own because a hex escape
// swallows the hex digits after it: "\x01A" would be the single byte 0x1A. The 13-character
// pattern is one longer than the log.
TEST(LogSearch, DirectionAndCaseDecideWhichEntriesMatch) {
    // Entries: 0-1 "AB" received, 2-3 "AB" transmitted, 4 "A" received, 5 "B" transmitted,
    // 6-7 "ab" received, 8-9 "\x01A" transmitted, 10-11 "\x02\x01" received.
    const Bytes log = logOf({{LogIn, "AB"},
                             {LogOut, "AB"},
                             {LogIn, "A"},
                             {LogOut, "B"},
                             {LogIn, "ab"},
                             {LogOut, "\x01"
                                      "A"},
                             {LogIn, "\x02\x01"}});
    struct Case {
        const char *name;
        SearchPattern pattern;
        std::vector<std::int32_t> starts;
    };
    const Case cases[] = {
        {"both directions, straddling included", patternOf("AB"), {0, 2, 4}},
        {"received only", patternOf("AB", SearchDirection::Received), {0}},
        {"transmitted only", patternOf("AB", SearchDirection::Transmitted), {2}},
        {"a match straddling rx then tx is found only with both", patternOf("BA"), {1, 3}},
        {"no case folding by default", patternOf("ab"), {6}},
        {"case folded", patternOf("ab", SearchDirection::Both, true), {0, 2, 4, 6}},
        {"case folded, received", patternOf("AB", SearchDirection::Received, true), {0, 6}},
        {"folding leaves non-letters alone",
         patternOf("\x01"
                   "a",
                   SearchDirection::Both, true),
         {8}},
        {"bytes equal to the tags are data, not tags", patternOf("\x02\x01"), {10}},
        {"a tag value followed by a letter",
         patternOf("\x01"
                   "A"),
         {8}},
        {"not found", patternOf("ABA", SearchDirection::Received), {}},
        {"empty pattern", patternOf(""), {}},
        {"longer than the log", patternOf(std::string(13, 'A')), {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(allForward(viewOf(log), c.pattern), c.starts) << c.name;
        EXPECT_EQ(allBackward(viewOf(log), c.pattern), c.starts) << c.name;
        EXPECT_EQ(countMatches(viewOf(log), c.pattern, 0, 12).count,
                  static_cast<std::int64_t>(c.starts.size()))
            << c.name;
    }
}

TEST(LogSearch, ATagByteNextToAnEqualDataByteIsNoMatch) {
    // Raw bytes 02 30 01 41: "01 41" stands in the raw log at offset 2, but across a tag and a
    // data byte; the data bytes are 30 41.
    const Bytes log = {LogOut, 0x30, LogIn, 0x41};
    EXPECT_EQ(findForward(viewOf(log), {{0x01, 0x41}}, 0, 2).status, SearchStatus::NotFound);
    EXPECT_EQ(findForward(viewOf(log), {{0x30, 0x41}}, 0, 2).entry, 0);
}

TEST(LogSearch, MatchesAtTheEdgesOfTheLogAndOfTheRange) {
    const Bytes log = logOf({{LogIn, "OKxxxxOK"}});
    const SearchPattern ok = patternOf("OK");
    EXPECT_EQ(findForward(viewOf(log), ok, 0, 8).entry, 0);
    EXPECT_EQ(findBackward(viewOf(log), ok, 0, 8).entry, 6); // ends with the log's last entry
    EXPECT_EQ(findForward(viewOf(log), ok, 1, 8).entry, 6);
    // The range bounds the start; the match may end beyond it, never beyond the view.
    EXPECT_EQ(findForward(viewOf(log), ok, 1, 7).entry, 6);
    EXPECT_EQ(findForward(viewOf(log), ok, 1, 6).status, SearchStatus::NotFound);
    // 14 bytes are 7 entries, so the O at entry 6 is visible but its K at entry 7 is not. That
    // leaves the match at 0, even though the range passed in reaches past the view.
    const LogView cut{log.data(), 14}; // the last entry not yet in the view
    EXPECT_EQ(findBackward(cut, ok, 0, 8).entry, 0);
    EXPECT_EQ(countMatches(cut, ok, 0, 100).count, 1);
    EXPECT_EQ(findForward(viewOf(log), ok, -5, 100).entry, 0); // bounds are clipped
}

// The fixed seed gives the same logs on each run, so a reported round number can be reproduced.
// Sizes run from 0 to 59 entries and patterns from 1 to 3 bytes, which includes empty logs and
// patterns longer than the log.
TEST(LogSearch, AgreesWithTheDefinitionOnRandomLogs) {
    // A small alphabet makes matches, tag-valued data bytes and both cases frequent.
    std::mt19937 random(11);
    const std::uint8_t alphabet[] = {'A', 'a', 'B', 'b', 0x01, 0x02, '\r'};
    for (int round = 0; round < 300; ++round) {
        Bytes log;
        const int entries = static_cast<int>(random() % 60);
        for (int i = 0; i < entries; ++i) {
            log.push_back(random() % 2 == 0 ? LogIn : LogOut);
            log.push_back(alphabet[random() % sizeof alphabet]);
        }
        SearchPattern pattern;
        const int size = 1 + static_cast<int>(random() % 3);
        for (int k = 0; k < size; ++k) {
            pattern.bytes.push_back(alphabet[random() % sizeof alphabet]);
        }
        // The cast relies on the three directions being numbered 0 to 2.
        pattern.direction = static_cast<SearchDirection>(random() % 3);
        pattern.ignoreCase = random() % 2 == 0;
        const std::vector<std::int32_t> expected = naiveMatches(viewOf(log), pattern);
        ASSERT_EQ(allForward(viewOf(log), pattern), expected) << "round " << round;
        ASSERT_EQ(allBackward(viewOf(log), pattern), expected) << "round " << round;
        ASSERT_EQ(countMatches(viewOf(log), pattern, 0, entries).count,
                  static_cast<std::int64_t>(expected.size()));
    }
}

TEST(LogSearch, FindsMatchesAcrossGrowthStepsAndScanChunks) {
    // 5 million entries: beyond two of the scan's chunks (2^21 entries each), so matches that
    // straddle a chunk border or a growth step of the log's storage are covered.
    constexpr std::int32_t kEntries = 5'000'000;
    Bytes log(2 * static_cast<std::size_t>(kEntries));
    for (std::size_t i = 0; i < log.size(); i += 2) {
        log[i] = LogIn;
        log[i + 1] = 'x';
    }
    // Overwrites existing entries and does not grow the log, so the text has to fit: the copy at
    // kEntries - 4 ends exactly on the last entry.
    const auto put = [&](std::int32_t entry, std::uint8_t tag, const std::string &text) {
        for (std::size_t k = 0; k < text.size(); ++k) {
            log[2 * (entry + k)] = tag;
            log[2 * (entry + k) + 1] = static_cast<std::uint8_t>(text[k]);
        }
    };
    const std::int32_t stepBorder = kLogStep / 2 - 2; // bytes 63996 to 64003
    const std::int32_t chunkBorder = (1 << 21) - 1;   // entries 2^21-1 to 2^21+2
    const std::int32_t secondChunk = (1 << 22) - 3;   // entries 2^22-3 to 2^22
    put(stepBorder, LogOut, "\r\n\x05Z");
    put(chunkBorder, LogOut, "\r\n\x05Z");
    put(secondChunk, LogOut, "\r\n\x05Z");
    put(kEntries - 4, LogOut, "\r\n\x05Z");
    const SearchPattern tx = {{'\r', '\n', 5, 'Z'}, SearchDirection::Transmitted};
    const std::vector<std::int32_t> expected = {stepBorder, chunkBorder, secondChunk, kEntries - 4};
    EXPECT_EQ(allForward(viewOf(log), tx), expected);
    EXPECT_EQ(allBackward(viewOf(log), tx), expected);
    EXPECT_EQ(countMatches(viewOf(log), tx, 0, kEntries).count, 4);
    // The four copies are tagged as transmitted, so the same bytes sought as received must give no
    // hit.
    SearchPattern rx = tx;
    rx.direction = SearchDirection::Received;
    EXPECT_EQ(countMatches(viewOf(log), rx, 0, kEntries).count, 0);
}

TEST(LogSearch, NextAndPreviousWrapAroundOnce) {
    // Matches of "OK" at entries 2 and 6.
    const Bytes log = logOf({{LogIn, "xxOKxxOKx"}});
    const SearchPattern ok = patternOf("OK");
    struct Case {
        std::int32_t current;
        SearchStep step;
        std::int32_t entry;
        bool wrapped;
    };
    // A current entry of -1 means no match is selected yet: Next then takes the first match and
    // Previous the last, neither counted as a wrap. From 6, Next finds nothing later and returns
    // to 2 with the wrapped flag. The current entry need not be a match, as the rows starting from
    // 4 show.
    const Case cases[] = {
        {-1, SearchStep::Next, 2, false},     {2, SearchStep::Next, 6, false},
        {6, SearchStep::Next, 2, true},       {4, SearchStep::Next, 6, false},
        {-1, SearchStep::Previous, 6, false}, {6, SearchStep::Previous, 2, false},
        {2, SearchStep::Previous, 6, true},   {4, SearchStep::Previous, 2, false},
    };
    for (const Case &c : cases) {
        const SearchResult r = searchLog(viewOf(log), ok, c.current, c.step);
        EXPECT_EQ(r.status, SearchStatus::Found) << c.current;
        EXPECT_EQ(r.entry, c.entry) << c.current;
        EXPECT_EQ(r.wrapped, c.wrapped) << c.current;
    }

    // The only match is found again from itself, flagged wrapped; no match at all is not found.
    const Bytes one = logOf({{LogIn, "xOKx"}});
    for (const SearchStep step : {SearchStep::Next, SearchStep::Previous}) {
        const SearchResult again = searchLog(viewOf(one), ok, 1, step);
        EXPECT_EQ(again.status, SearchStatus::Found);
        EXPECT_EQ(again.entry, 1);
        EXPECT_TRUE(again.wrapped);
        EXPECT_EQ(searchLog(viewOf(one), patternOf("NO"), 1, step).status, SearchStatus::NotFound);
        EXPECT_EQ(searchLog(LogView{}, ok, -1, step).status, SearchStatus::NotFound);
    }
}

TEST(LogSearch, ASetCancelFlagStopsTheSearch) {
    const Bytes log(8'000'000, LogIn);
    const SearchPattern pattern = {{'Q'}};
    // The flag is set before the search starts, so a search that looked at it just at the end of a
    // full scan, or not at all, would report NotFound. Cancelled must stay distinct from that,
    // since it says nothing about the unsearched entries; the count says the same through
    // complete.
    const std::atomic<bool> cancel{true};
    EXPECT_EQ(findForward(viewOf(log), pattern, 0, 4'000'000, &cancel).status,
              SearchStatus::Cancelled);
    EXPECT_EQ(findBackward(viewOf(log), pattern, 0, 4'000'000, &cancel).status,
              SearchStatus::Cancelled);
    EXPECT_FALSE(countMatches(viewOf(log), pattern, 0, 4'000'000, &cancel).complete);
    EXPECT_EQ(searchLog(viewOf(log), pattern, -1, SearchStep::Next, &cancel).status,
              SearchStatus::Cancelled);
    const std::atomic<bool> goOn{false};
    EXPECT_EQ(findForward(viewOf(log), pattern, 0, 4'000'000, &goOn).status,
              SearchStatus::NotFound);
}

TEST(LogSearch, PatternTextIsReadAsHexOrAsTyped) {
    struct Case {
        std::string text;
        PatternSyntax syntax;
        Bytes bytes;
    };
    // In hex, blanks at the ends are trimmed first, so a blank line gives no bytes, while two
    // spaces between tokens enclose an empty token that becomes 0. A lone digit such as 5 is a
    // whole byte.
    const Case cases[] = {
        {"0D 0A", PatternSyntax::Hex, {0x0D, 0x0A}},
        {" 0d 0a 5\r\n", PatternSyntax::Hex, {0x0D, 0x0A, 0x05}}, // trimmed like the send line
        {"41  42", PatternSyntax::Hex, {0x41, 0x00, 0x42}},       // an empty token is 0
        {"   ", PatternSyntax::Hex, {}},
        {" OK ", PatternSyntax::Text, {' ', 'O', 'K', ' '}}, // text is taken as typed
        {"", PatternSyntax::Text, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parseSearchPattern(c.text, c.syntax), c.bytes) << c.text;
    }
}

} // namespace
} // namespace vexlor
