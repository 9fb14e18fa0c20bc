// The answer engine on its own, fed chunks as the capture thread reads them: matches across
// chunk edges, regular expressions, once-only rules, delays, marks and the bound on waiting
// answers.

#include "sequence/answer_engine.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

using Clock = AnswerSource::Clock;

// Builds a set whose one item is Pong, so only rules that reply with that name can be resolved.
// The tests count on each answer being the four bytes PONG.
SequenceSet setWith(std::vector<AnswerRule> rules) {
    SequenceSet set;
    SendItem pong;
    pong.name = "Pong";
    pong.body = "PONG";
    set.items = {pong};
    set.rules = std::move(rules);
    return set;
}

// The match is passed as a rule spells it, before escapes are decoded: the C++ literal
// "PING\\r\\n" hands over a backslash and an r, not a carriage return.
AnswerRule rule(MatchFormat format, std::string match) {
    AnswerRule r;
    r.format = format;
    r.match = std::move(match);
    r.reply = "Pong";
    return r;
}

// Feeds the text in chunks cut at the given sizes (the rest as the last chunk) and counts the
// answers due at once.
std::size_t answersFor(AnswerEngine &engine, std::string_view text, std::vector<std::size_t> cuts) {
    // One time point serves both the chunks and takeDue, so an answer with a delay would not be
    // counted here.
    const auto now = Clock::now();
    std::size_t at = 0;
    // The full size is a cut larger than what is left, and the min below trims it. For "T=12;T=3;"
    // (9 bytes) with cuts 3 and 4, the last chunk is min(9, 9 - 7) = 2 bytes.
    cuts.push_back(text.size());
    for (std::size_t cut : cuts) {
        const std::size_t n = std::min(cut, text.size() - at);
        // The second argument is the log entry of the chunk's first byte, as the marks test uses
        // it; -1 is passed where no mark is checked.
        engine.received({reinterpret_cast<const std::uint8_t *>(text.data()) + at, n}, -1, now);
        at += n;
    }
    std::size_t answers = 0;
    std::vector<std::uint8_t> out;
    // The buffer is reused between calls, so the check for exactly "PONG" also shows that takeDue
    // replaces its contents and does not append.
    while (engine.takeDue(now, out)) {
        EXPECT_EQ(std::string(out.begin(), out.end()), "PONG");
        ++answers;
    }
    return answers;
}

TEST(AnswerEngine, MatchesAcrossChunkEdges) {
    struct Case {
        const char *what;
        AnswerRule rule;
        std::string_view text;
        std::vector<std::size_t> cuts;
        std::size_t answers;
    };
    // Matched bytes are used up. In "AAA" the first two bytes match "AA" and the third starts
    // afresh, which gives 1. In "a12!b3!" the run "12!" counts once and not again from its "2", so
    // with "3!" the count is 2.
    const Case cases[] = {
        {"text whole in one chunk", rule(MatchFormat::Text, "PING\\r\\n"), "xxPING\r\nyy", {}, 1},
        {"text cut after one byte", rule(MatchFormat::Text, "PING\\r\\n"), "PING\r\n", {1}, 1},
        {"text cut into single bytes",
         rule(MatchFormat::Text, "PING\\r\\n"),
         "PING\r\n",
         {1, 1, 1, 1, 1},
         1},
        {"three in one chunk", rule(MatchFormat::Text, "PING"), "PINGPINGxPING", {}, 3},
        {"no overlap with itself", rule(MatchFormat::Text, "AA"), "AAA", {1}, 1},
        {"hex across the edge", rule(MatchFormat::Hex, "01 03"), "\x05\x01\x03", {2}, 1},
        {"a near miss", rule(MatchFormat::Text, "PING"), "PIN", {}, 0},
        {"regex across the edge", rule(MatchFormat::Regex, "T=[0-9]+;"), "T=12;T=3;", {3, 4}, 2},
        {"regex over raw bytes",
         rule(MatchFormat::Regex, "\\x02[^\\x03]*\\x03"),
         "\x02"
         "ab\x03\x02",
         {2},
         1},
        {"regex led by a class", rule(MatchFormat::Regex, "[0-9]+!"), "a12!b3!", {3}, 2},
        {"regex alternatives", rule(MatchFormat::Regex, "OK|ERR"), "xERRyOKz", {2}, 2},
        {"regex led by a repeated byte", rule(MatchFormat::Regex, "\\x41+B"), "xAAAB", {2}, 1},
        {"regex whose first byte recurs", rule(MatchFormat::Regex, "ab+c"), "aab abbc", {4}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh engine for each case keeps a half-finished match or an old hit count from
        // reaching the next one.
        AnswerEngine engine(setWith({c.rule}));
        ASSERT_TRUE(engine.problems().empty());
        EXPECT_EQ(answersFor(engine, c.text, c.cuts), c.answers);
        EXPECT_EQ(engine.hits(0), c.answers);
    }
}

TEST(AnswerEngine, AOnceRuleAnswersItsFirstMatchUntilSwitchedOnAgain) {
    AnswerRule once = rule(MatchFormat::Text, "PING");
    once.once = true;
    AnswerEngine engine(setWith({once}));
    // Both matches lie in one chunk, so the rule has to switch off between them and not at the
    // chunk's end.
    EXPECT_EQ(answersFor(engine, "PINGPING", {}), 1u);
    EXPECT_FALSE(engine.enabled(0));
    EXPECT_EQ(answersFor(engine, "PING", {}), 0u);
    engine.setEnabled(0, true);
    EXPECT_EQ(answersFor(engine, "PING", {}), 1u);
    // Matches seen while the rule was off are not counted, and switching it on again does not
    // reset the count: 1 + 1.
    EXPECT_EQ(engine.hits(0), 2u);
}

TEST(AnswerEngine, AnAnswerIsDueAfterItsDelayInMatchOrder) {
    AnswerRule slow = rule(MatchFormat::Text, "A");
    slow.delayMs = 50;
    AnswerEngine engine(setWith({slow, rule(MatchFormat::Text, "B")}));
    // Later times are computed from t0 and passed in, so the test never sleeps.
    const auto t0 = Clock::now();
    engine.received({reinterpret_cast<const std::uint8_t *>("AB"), 2}, -1, t0);
    // A matched first but is due at t0 + 50 ms; nextDue reports the earliest due time, which is
    // B's.
    EXPECT_EQ(engine.nextDue(), t0);
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(engine.takeDue(t0, out));                                  // B's, at once
    EXPECT_FALSE(engine.takeDue(t0 + std::chrono::milliseconds(49), out)); // A's not yet
    EXPECT_EQ(engine.nextDue(), t0 + std::chrono::milliseconds(50));
    EXPECT_TRUE(engine.takeDue(t0 + std::chrono::milliseconds(50), out));
    // The maximum time point means that no answer is waiting.
    EXPECT_EQ(engine.nextDue(), Clock::time_point::max());
}

TEST(AnswerEngine, MarksNameTheLastByteOfEachLoggedMatch) {
    AnswerRule marked = rule(MatchFormat::Text, "OK");
    marked.mark = true;
    AnswerEngine engine(setWith({marked}));
    const auto now = Clock::now();
    // Entries 100..104 hold "xxOKx", then 105..106 hold "OK" read later.
    engine.received({reinterpret_cast<const std::uint8_t *>("xxOKx"), 5}, 100, now);
    engine.received({reinterpret_cast<const std::uint8_t *>("O"), 1}, 105, now);
    engine.received({reinterpret_cast<const std::uint8_t *>("K"), 1}, 106, now);
    // In the first chunk K is at offset 3, so its mark is 100 + 3 = 103. The second match began in
    // entry 105, yet its mark is 106, where it ended.
    EXPECT_EQ(engine.marks(), (std::vector<std::int32_t>{103, 106}));
}

TEST(AnswerEngine, AnswersBeyondTheBoundAreCountedNotKept) {
    AnswerRule later = rule(MatchFormat::Text, "P");
    later.delayMs = 1000;
    AnswerEngine engine(setWith({later}));
    // Each P is a match and its answer is due a second later. As takeDue is not called, the queue
    // only fills, and the last 10 answers find no room.
    const std::string flood(kMaxPendingAnswers + 10, 'P');
    engine.received({reinterpret_cast<const std::uint8_t *>(flood.data()), flood.size()}, -1,
                    Clock::now());
    EXPECT_EQ(engine.hits(0), flood.size());
    EXPECT_EQ(engine.droppedAnswers(), 10u);
}

TEST(AnswerEngine, BadRulesAreListedAndNeverMatch) {
    AnswerRule missing = rule(MatchFormat::Text, "X");
    missing.reply = "Nobody";
    AnswerEngine engine(
        setWith({rule(MatchFormat::Regex, "(["), missing, rule(MatchFormat::Text, "X")}));
    // An assertion, because the lines below index the list.
    ASSERT_EQ(engine.problems().size(), 2u);
    EXPECT_EQ(engine.problems()[0].rule, 0u);
    EXPECT_EQ(engine.problems()[0].error.kind, SequenceErrorKind::BadRegex);
    EXPECT_EQ(engine.problems()[1].error.kind, SequenceErrorKind::UnknownItem);
    EXPECT_EQ(answersFor(engine, "X", {}), 1u); // the good rule alone
    // This rule's match is valid and "X" did arrive, but a rule whose reply names no item does not
    // even count hits.
    EXPECT_EQ(engine.hits(1), 0u);
}

} // namespace
} // namespace vexlor
