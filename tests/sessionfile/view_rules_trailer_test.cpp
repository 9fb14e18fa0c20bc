// The framing rule and decoder kept in the session trailer: round trips, the log and times as an
// older reader sees them, and bodies a crafted file may hold.

#include "sessionfile/session_store.h"
#include "sessionfile/stamp_trailer.h"
#include "sessionfile/view_rules_trailer.h"
#include "support/session_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using test::Bytes;

// Four entries of two bytes, 0 to 3, so the stamps of someTimes() at 0 and 2 both lie within the
// log. The encoder and both readers must be given this same length.
constexpr std::int32_t kLogLength = 8;

StampTrailer someTimes() {
    StampTrailer times;
    times.originWallMicros = 1'700'000'000'000'000;
    times.stamps = {{0, 0}, {2, 500}};
    return times;
}

// The times go first and the rules behind them, the frame rule before the decoder. A reader of
// times thus meets sections it does not know after its own. Empty rules with withTimes false leave
// the list of sections empty.
Bytes trailerWith(const StoredViewRules &rules, bool withTimes = true) {
    std::vector<TrailerSection> sections;
    if (withTimes) {
        sections.push_back(timesSection(someTimes()));
    }
    appendViewRuleSections(rules, sections);
    return encodeSessionTrailer(sections, kLogLength);
}

ViewRulesRead readBack(const Bytes &trailer) {
    MemoryTrailerBytes bytes(trailer.data(), trailer.size());
    return readViewRulesTrailer(bytes, kLogLength);
}

TEST(ViewRulesTrailer, RulesComeBackAsSavedAndTheTimesStillLoad) {
    // The second text is the decoder's name and the third its definition, which may be empty. The
    // literal in the last row is split before the 1 because a hex escape takes every hex digit
    // that follows, so \x96 and 1 would run together into one escape.
    const StoredViewRules cases[] = {
        {"modbus", "", ""},
        {"", "nmea", ""},
        {"delim=0D0A", "modbus-ascii", ""},
        {"delim=0D0A", "panel", "panel: end=0D 0A; checksum=sum-8 over 0..-4 at -3 little; max=64"},
        {"gap=2.5chars",
         "Fühler \xE2\x84\x96"
         "1",
         ""}, // names are UTF-8
    };
    for (const StoredViewRules &rules : cases) {
        SCOPED_TRACE(rules.frameRule + " / " + rules.decoder);
        const Bytes trailer = trailerWith(rules);
        const ViewRulesRead read = readBack(trailer);
        // An empty text gets no section, so it reads back as absent and not as an empty text that
        // loaded.
        EXPECT_EQ(read.frameRule,
                  rules.frameRule.empty() ? TrailerStatus::Absent : TrailerStatus::Ok);
        EXPECT_EQ(read.decoder, rules.decoder.empty() ? TrailerStatus::Absent : TrailerStatus::Ok);
        EXPECT_EQ(read.rules, rules);
        // A reader that knows only the times passes over the new sections.
        const TrailerDecode times = decodeStampTrailer(trailer.data(), trailer.size(), kLogLength);
        EXPECT_EQ(times.status, TrailerStatus::Ok);
        EXPECT_EQ(times.trailer, someTimes());
    }
    // Nothing to keep writes no section at all.
    EXPECT_EQ(trailerWith({}, false), encodeSessionTrailer({}, kLogLength));
}

TEST(ViewRulesTrailer, ABadBodyIsLeftOutAloneAndTheOtherSectionLoads) {
    // The bodies are put into sections directly and sealed with correct checksums, so only the
    // check of the text can refuse them. A section that is there but empty is an error, unlike a
    // missing one. A decoder body is a name, optionally followed by one line feed and the
    // definition; a frame rule may hold no line feed. The explicit lengths, as in the 5 for nm,
    // NUL, ea, keep a string from ending at its NUL.
    const struct {
        const char *name;
        SectionTag tag;
        std::string body;
    } cases[] = {
        {"empty rule", SectionTag::FrameRule, ""},
        {"empty decoder", SectionTag::DecoderUsed, ""},
        {"rule too long", SectionTag::FrameRule, std::string(kMaxStoredFrameRule + 1, 'a')},
        {"decoder too long", SectionTag::DecoderUsed, std::string(kMaxStoredDecoder + 1, 'a')},
        {"control byte", SectionTag::FrameRule, std::string("delim=0A\x01", 9)},
        {"delete byte", SectionTag::DecoderUsed, "nmea\x7F"},
        {"NUL", SectionTag::DecoderUsed, std::string("nm\0ea", 5)},
        {"line feed in a rule", SectionTag::FrameRule, "modbus\ngap=1ms"},
        {"decoder without a name", SectionTag::DecoderUsed, "\npanel: end=0D"},
        {"two line feeds", SectionTag::DecoderUsed, "panel\npanel: end=0D\nmore"},
        {"carriage return", SectionTag::DecoderUsed, "panel\r\npanel: end=0D"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool badRule = c.tag == SectionTag::FrameRule;
        // The other section always gets a valid body, so each row shows both that the bad text is
        // dropped and that its neighbour still loads, whichever of the two comes first.
        std::vector<TrailerSection> sections{
            {c.tag, Bytes(c.body.begin(), c.body.end())},
            badRule ? TrailerSection{SectionTag::DecoderUsed, Bytes{'n', 'm', 'e', 'a'}}
                    : TrailerSection{SectionTag::FrameRule, Bytes{'c', 'h', 'u', 'n', 'k'}},
        };
        const Bytes trailer = encodeSessionTrailer(sections, kLogLength);
        const ViewRulesRead read = readBack(trailer);
        EXPECT_EQ(badRule ? read.frameRule : read.decoder, TrailerStatus::BadViewText);
        EXPECT_EQ(badRule ? read.decoder : read.frameRule, TrailerStatus::Ok);
        EXPECT_EQ(badRule ? read.rules.decoder : read.rules.frameRule, badRule ? "nmea" : "chunk");
        EXPECT_TRUE(badRule ? read.rules.frameRule.empty() : read.rules.decoder.empty());
    }
}

TEST(ViewRulesTrailer, ADamagedTrailerCostsBothAndSaysWhy) {
    Bytes trailer = trailerWith({"modbus", "modbus-rtu", ""});
    // The last four bytes are the checksum and the one before them is the final u, so this turns
    // the t of modbus-rtu into T. The text would still be acceptable, and only the checksum gives
    // the change away. The frame rule has a checksum of its own and survives.
    trailer[trailer.size() - 6] ^= 0x20; // inside the last section's body
    ViewRulesRead read = readBack(trailer);
    EXPECT_EQ(read.frameRule, TrailerStatus::Ok);
    EXPECT_EQ(read.decoder, TrailerStatus::BadChecksum);

    trailer = trailerWith({"modbus", "modbus-rtu", ""});
    // Damage to the head is different: without a valid magic no section is read, so both parts
    // report the same reason and the rules stay blank.
    trailer[3] ^= 0x01; // the magic
    read = readBack(trailer);
    EXPECT_EQ(read.frameRule, TrailerStatus::BadMagic);
    EXPECT_EQ(read.decoder, TrailerStatus::BadMagic);
    EXPECT_EQ(read.rules, StoredViewRules{});
}

TEST(ViewRulesTrailer, ASavedSessionKeepsItsRulesAndItsLogLoadsAsBefore) {
    test::TempFolder folder;
    const std::string path = folder.file("view_rules.VEX");
    const Bytes entries = {LogOut, 0x01, LogOut, 0x03, LogIn, 0x01, LogIn, 0x83};
    const LogView log{entries.data(), static_cast<std::int32_t>(entries.size())};
    const StoredViewRules rules{"modbus", "modbus-rtu", ""};
    // The empty StampView gives no times section, yet the trailer is still written for the rules.
    // That is why the load reports absent times together with restored rules.
    ASSERT_TRUE(saveSessionFile(path, SessionSettings{}, log, StampView{}, rules).ok());

    CaptureLog loaded(CaptureLog::capacityFor(64));
    const SessionFileLoad load = loadSessionFile(path, loaded);
    ASSERT_EQ(load.log.status, LoadStatus::Ok);
    EXPECT_EQ(load.times, TrailerStatus::Absent);
    EXPECT_EQ(load.view.rules, rules);
    const LogView back = loaded.view();
    // The lengths must match before the bytes are compared, because std::equal reads as many bytes
    // from back.data as entries holds.
    ASSERT_EQ(back.length, log.length);
    EXPECT_TRUE(std::equal(entries.begin(), entries.end(), back.data));
}

} // namespace
} // namespace vexlor
