// Decoders over the frames of a capture log: the same checks whether the log is read whole or
// followed as it grows, the framing each decoder comes with, and the view rules a session keeps.

#include "decode/capture_decoding.h"
#include "decode/decoder_choice.h"
#include "decode/session_view_rules.h"
#include "decode/user_frame_store.h"
#include "decode_test_util.h"
#include "framing/synthetic_log.h"
#include "support/session_test_files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vexlor {
namespace {

using test::Bytes;
using test::rtu;

// Runs capture logs through framing and decoding and compares the outcome frame by frame. A log is
// built from timed bytes, a FrameIndex cuts it into frames, and a CaptureDecoding judges and pairs
// them, so the index must be brought up to date before the decoding that reads its view. After the
// last frame is handed over, finish tells the decoding where the capture ended. The later tests
// leave logs aside: they check which framing a decoder name leads to, how saved formats survive a
// write and a read, and how stored view rules are restored.
FrameRule ruleOf(const char *text) {
    return parseFrameRule(text).rule.value();
}

// The saved formats are passed empty, so a name can match a built-in decoder only; value() throws
// on an unknown name, which fails the test that asked.
DecoderChoice builtIn(const char *name) {
    return chooseDecoder(name, {}).choice.value();
}

// Appends bytes as one chunk of direction at micros.
void add(test::SyntheticLog &log, std::uint8_t direction, std::int64_t micros, const Bytes &bytes) {
    // The time goes in with an empty chunk, and the bytes follow one by one without a time of
    // their own, so each call leaves a single stamp however many bytes it adds.
    log.chunk(direction, {}, micros);
    for (const std::uint8_t byte : bytes) {
        log.chunk(direction, {byte}, std::nullopt);
    }
}

// Modbus at 9600 baud: a read answered after 20 ms, a write answered but with a bad CRC (so the
// write goes unanswered), a last read 3 s later whose time-out runs past the capture's end.
void modbusCapture(test::SyntheticLog &log) {
    // The damaged reply starts as an exact copy of the write request, which is what a slave sends
    // back for function 06. Flipping all eight bits of the last byte makes the CRC's high byte
    // certain to differ while address and PDU stay intact.
    Bytes damaged = rtu("11 06 00 01 00 03");
    damaged.back() ^= 0xFF;
    add(log, LogOut, 1'000'000, rtu("11 03 00 6B 00 03"));
    add(log, LogIn, 1'020'000, rtu("11 03 06 AE 41 56 52 43 40"));
    add(log, LogOut, 2'000'000, rtu("11 06 00 01 00 03"));
    add(log, LogIn, 2'015'000, damaged);
    add(log, LogOut, 5'000'000, rtu("11 03 00 6B 00 01"));
}

// A frame holding a byte the line damaged is bad for that reason, however well formed its bytes
// look (a parity error may hit a byte whose CRC still matches, as the log keeps the byte as it
// came); events between frames or of other kinds taint nothing, and the exchange still pairs.
TEST(CaptureDecoding, AFrameWithADamagedByteIsALineError) {
    const struct {
        const char *name;
        LineEventKind kind;
        PortRole role;
        std::int32_t entry; // the request's bytes are entries 0..7, the response's 8..18
        int bad;            // the frame that is bad (-1: none)
        std::string_view problem;
    } cases[] = {
        {"parity in the request", LineEventKind::Parity, PortRole::Thru, 3, 0,
         "a byte arrived with a parity error"},
        {"framing in the response", LineEventKind::Framing, PortRole::Monitored, 18, 1,
         "a byte arrived with a framing error"},
        {"a break inside the response", LineEventKind::Break, PortRole::Monitored, 8, 1,
         "a break came inside it"},
        {"CTS between them", LineEventKind::CtsOff, PortRole::Monitored, 8, -1, ""},
        {"an overrun before the response", LineEventKind::Overrun, PortRole::Monitored, 8, -1, ""},
    };
    // A fresh log, index and decoder for each case keep one case's line event from reaching the
    // next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::SyntheticLog log;
        add(log, LogOut, 1'000'000, rtu("11 03 00 6B 00 03"));
        add(log, LogIn, 1'020'000, rtu("11 03 06 AE 41 56 52 43 40"));
        // The event is added after both frames and at the same time in each case, so what ties it
        // to a frame is the entry number: 3 lies in the request (0..7), 18 is the response's last
        // byte.
        log.line(c.kind, c.role, c.entry, 1'030'000);
        FrameIndex index(ruleOf("modbus"), lineTimingOf(9600, 8, Parity::None));
        ASSERT_TRUE(index.finish(log.view(), log.stamps()));
        ASSERT_EQ(index.view().count(), 2);
        CaptureDecoding decoding(makeChosenDecoder(builtIn("modbus-rtu")));
        // The stamps need a name here because update takes their address. The other tests leave
        // that argument out; this one passes it because the line events have to reach the
        // decoding.
        const StampView lines = log.stamps();
        decoding.update(log.view(), index.view(), INT32_MAX, &lines);
        // Both frames are looked at in each case, so a damaged frame must not spoil its neighbour:
        // with parity at entry 3, frame 0 is a LineError and frame 1 stays Ok.
        for (std::int32_t i = 0; i < 2; ++i) {
            const FrameCheck &check = decoding.check(i);
            EXPECT_EQ(check.verdict, i == c.bad ? Verdict::LineError : Verdict::Ok) << i;
            EXPECT_EQ(check.problem, i == c.bad ? c.problem : "") << i;
        }
        EXPECT_EQ(decoding.check(1).peer, 0); // still the request's answer
    }
}

TEST(CaptureDecoding, PairsRequestsWithResponsesAndFlagsTheUnansweredOnes) {
    test::SyntheticLog log;
    modbusCapture(log);
    FrameIndex index(ruleOf("modbus"), lineTimingOf(9600, 8, Parity::None));
    ASSERT_TRUE(index.finish(log.view(), log.stamps()));
    const FrameView frames = index.view();
    ASSERT_EQ(frames.count(), 5);

    CaptureDecoding decoding(makeChosenDecoder(builtIn("modbus-rtu")));
    decoding.update(log.view(), frames);
    // The end of the capture decides about the last read. Sent at 5 s with nothing recorded after
    // it, it must not be called unanswered, while the write at 2 s, followed by a bad reply and
    // then 3 s of silence, must be.
    decoding.finish(decoderEndOf(frames));
    const struct {
        Verdict verdict;
        FrameRole role;
        std::int64_t peer;
        bool unanswered;
    } expected[] = {
        {Verdict::Ok, FrameRole::Request, 1, false},
        {Verdict::Ok, FrameRole::Response, 0, false},
        {Verdict::Ok, FrameRole::Request, noFrame, true},
        {Verdict::BadChecksum, FrameRole::None, noFrame, false},
        {Verdict::Ok, FrameRole::Request, noFrame, false}, // its answer may come after the end
    };
    for (std::int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const FrameCheck &check = decoding.check(i);
        EXPECT_EQ(check.verdict, expected[i].verdict);
        EXPECT_EQ(check.role, expected[i].role);
        EXPECT_EQ(check.peer, expected[i].peer);
        EXPECT_EQ(check.unanswered, expected[i].unanswered);
        // A frame counts as bad for more than its verdict: frame 2 is well formed but unanswered,
        // frame 3 fails its CRC. Frame 4 has no peer either, yet is not bad, because it was not
        // flagged as unanswered.
        EXPECT_EQ(isBadFrame(check), i == 2 || i == 3);
    }
    // Measured between the two chunk times: 1,020,000 - 1,000,000 = 20,000 microseconds.
    EXPECT_EQ(decoding.check(1).responseUs, 20'000);

    // The response's words use its request: the three registers it asked for.
    FrameDescription description;
    decoding.describe(log.view(), frames, 1, description);
    // Slave 17 is address 0x11, and the registers are read high byte first: AE 41 is 0xAE41 =
    // 44609, 56 52 is 22098, 43 40 is 17216.
    EXPECT_EQ(description.summary, "Slave 17: Read Holding Registers reply: 44609, 22098, 17216");
}

TEST(CaptureDecoding, FollowingAGrowingLogGivesTheChecksOfReadingItWhole) {
    test::SyntheticLog log;
    modbusCapture(log);
    const LineTiming timing = lineTimingOf(9600, 8, Parity::None);
    FrameIndex whole(ruleOf("modbus"), timing);
    ASSERT_TRUE(whole.finish(log.view(), log.stamps()));
    CaptureDecoding once(makeChosenDecoder(builtIn("modbus-rtu")));
    once.update(log.view(), whole.view());
    once.finish(decoderEndOf(whole.view()));

    FrameIndex growing(ruleOf("modbus"), timing);
    CaptureDecoding live(makeChosenDecoder(builtIn("modbus-rtu")));
    std::vector<std::int64_t> toldUnanswered;
    // The view grows by one byte per round, so the index and the decoding meet each frame in all
    // its unfinished states. The index is updated first, as the decoding reads the frames it has
    // just closed.
    for (std::int32_t entries = 1; entries <= log.entries(); ++entries) {
        ASSERT_TRUE(growing.update(log.viewOf(entries), log.stamps()));
        live.update(log.viewOf(entries), growing.view());
        // The list is collected after each update. As the total is compared exactly below,
        // newlyUnanswered must name a frame in one round and not repeat it in later ones.
        toldUnanswered.insert(toldUnanswered.end(), live.newlyUnanswered().begin(),
                              live.newlyUnanswered().end());
    }
    ASSERT_TRUE(growing.finish(log.view(), log.stamps()));
    live.update(log.view(), growing.view()); // the last frame, closed by the end
    toldUnanswered.insert(toldUnanswered.end(), live.newlyUnanswered().begin(),
                          live.newlyUnanswered().end());
    // The decoding is finished after it has seen the last frame; the end could otherwise not be
    // weighed against that frame's time-out.
    live.finish(decoderEndOf(growing.view()));
    toldUnanswered.insert(toldUnanswered.end(), live.newlyUnanswered().begin(),
                          live.newlyUnanswered().end());

    // Equal counts are asserted first because the loop uses one index for both decodings.
    ASSERT_EQ(live.checked(), once.checked());
    for (std::int32_t i = 0; i < once.checked(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(live.check(i).verdict, once.check(i).verdict);
        EXPECT_EQ(live.check(i).peer, once.check(i).peer);
        EXPECT_EQ(live.check(i).unanswered, once.check(i).unanswered);
    }
    // The write, frame 2, is reported exactly once over the whole run, and the last read, frame 4,
    // not at all.
    EXPECT_EQ(toldUnanswered, std::vector<std::int64_t>{2});
}

TEST(DecoderChoice, EachDecoderComesWithTheFramingOfItsProtocol) {
    // The sensor line gives no byte order, no meaning for its count and no largest length, so its
    // expected rule also pins what fills the gaps: be, after and 4096. The nmea line clashes with
    // a built-in name on purpose.
    UserFrameFile saved = parseUserFrameFile("panel: end=0D 0A; checksum=sum-8 over 0..-4 at -3\n"
                                             "sensor: start=AA 55; length=at 2 size 1\n"
                                             "nmea: end=0A\n");
    ASSERT_TRUE(saved.errors.empty()) << saved.errors.front();
    const struct {
        const char *name;
        const char *rule;
    } cases[] = {
        {"modbus-rtu", "modbus"},
        {"modbus-ascii", "delim=0A"},
        {"nmea", "delim=0A"},
        {"slip", "delim=C0"},
        {"cobs", "delim=00"},
        {"panel", "delim=0D0A"},
        {"sensor", "field=2:1:be:after:max=4096:start=AA55"}, // by its length field
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DecoderChoiceResult chosen = chooseDecoder(c.name, saved);
        ASSERT_TRUE(chosen.choice) << chosen.error;
        // Rules are compared as text, which covers kind and parameters at once: panel's end bytes
        // 0D 0A have to come out as delim=0D0A.
        EXPECT_EQ(frameRuleText(defaultFrameRule(*chosen.choice)), c.rule);
        EXPECT_NE(makeChosenDecoder(*chosen.choice), nullptr);
    }
    // A built-in name wins over a saved format of the same name.
    EXPECT_FALSE(chooseDecoder("nmea", saved).choice->user);
    const DecoderChoiceResult unknown = chooseDecoder("profibus", saved);
    EXPECT_FALSE(unknown.choice);
    // The message must repeat the name that failed and offer both kinds of choice, the built-in
    // decoders and the saved formats.
    EXPECT_NE(unknown.error.find("'profibus'"), std::string::npos) << unknown.error;
    EXPECT_NE(unknown.error.find("modbus-rtu"), std::string::npos) << unknown.error;
    EXPECT_NE(unknown.error.find("sensor"), std::string::npos) << unknown.error;
}

TEST(UserFrameStore, FormatsAreSavedByNameAndReadBackBesideTheSettings) {
    // The formats live in the folder of the settings file under a fixed name; with no settings
    // path there is no place for them, and the result is empty too.
    EXPECT_EQ(userFramesPath("/home/u/.config/vexlor/vexlor.ini"),
              "/home/u/.config/vexlor/frames.txt");
    EXPECT_EQ(userFramesPath(""), "");

    test::TempFolder folder;
    const std::string path = folder.file("frames.txt");
    // A file that was never written is told apart by exists, before anything is saved.
    EXPECT_FALSE(readUserFrames(path).exists);

    std::vector<UserFrameFormat> formats;
    putUserFrameFormat(formats, parseUserFrame("panel: end=0D 0A").format.value());
    putUserFrameFormat(formats, parseUserFrame("sensor: start=AA 55; max=32").format.value());
    putUserFrameFormat(formats, parseUserFrame("panel: end=0A; max=64").format.value());
    ASSERT_EQ(formats.size(), 2u); // panel replaced in its place
    ASSERT_EQ(writeUserFrames(path, formats), 0);
    const UserFramesRead read = readUserFrames(path);
    EXPECT_TRUE(read.exists);
    // The comparison includes the order, so panel must still come first after being replaced.
    EXPECT_EQ(read.file.formats, formats);
    EXPECT_TRUE(read.file.errors.empty());
    ASSERT_NE(findUserFrameFormat(read.file, "panel"), nullptr);
    // 64 comes from the second panel line; the first gave no max, so this shows that the later
    // format won.
    EXPECT_EQ(findUserFrameFormat(read.file, "panel")->maxLength, 64u);
    EXPECT_EQ(findUserFrameFormat(read.file, "other"), nullptr);

    // A line typed wrong costs itself only.
    std::ofstream(path, std::ios::app) << "broken: start=XYZ\n";
    // The temporary stream above closes at the end of its statement, so the broken line is in the
    // file before this read.
    const UserFramesRead withBadLine = readUserFrames(path);
    EXPECT_EQ(withBadLine.file.formats, formats);
    ASSERT_EQ(withBadLine.file.errors.size(), 1u);
    EXPECT_NE(withBadLine.file.errors[0].find("line 4"), std::string::npos)
        << withBadLine.file.errors[0];
}

TEST(SessionViewRules, StoredRulesComeBackAndWhatCannotBeUsedFallsBackWithANotice) {
    const UserFrameFormat panel = parseUserFrame("panel: end=0D 0A; max=64").format.value();
    UserFrameFile saved;
    saved.formats.push_back(panel);

    // Round trips through the stored text.
    const SessionViewRules rules[] = {
        {ruleOf("modbus"), builtIn("modbus-rtu")},
        {ruleOf("delim=0D0A"), DecoderChoice{"panel", panel}},
        {ruleOf("length=8"), std::nullopt},
        {ruleOf("chunk"), builtIn("slip")},
    };
    for (const SessionViewRules &r : rules) {
        SCOPED_TRACE(frameRuleText(r.rule));
        ViewRulesRead read;
        read.rules = storedViewRulesOf(r);
        read.frameRule = TrailerStatus::Ok;
        read.decoder = read.rules.decoder.empty() ? TrailerStatus::Absent : TrailerStatus::Ok;
        // No saved formats are passed, so panel can come back only from the text stored with the
        // rules themselves.
        const SessionViewRulesLoad load = sessionViewRulesOf(read, {});
        EXPECT_EQ(load.rules, r);
        EXPECT_TRUE(load.notices.empty()) << load.notices.front();
    }
    // The plain view stores nothing: such a file is what it was before rules were kept.
    EXPECT_EQ(storedViewRulesOf({}), StoredViewRules{});

    const struct {
        const char *name;
        ViewRulesRead read;
        SessionViewRules rules;
        const char *notice; // in the one notice; "" for none
    } cases[] = {
        {"a saved format named without its line",
         {{"", "panel", ""}, TrailerStatus::Absent, TrailerStatus::Ok},
         {FrameRule{}, DecoderChoice{"panel", panel}},
         ""},
        {"a rule of a later version",
         {{"crc=16", "", ""}, TrailerStatus::Ok, TrailerStatus::Absent},
         {},
         "'crc=16' is not one this version knows"},
        {"a decoder nobody saved",
         {{"", "profibus", ""}, TrailerStatus::Absent, TrailerStatus::Ok},
         {},
         "'profibus' is neither"},
        {"a stored format that does not parse",
         {{"modbus", "x", "x: start=ZZ"}, TrailerStatus::Ok, TrailerStatus::Ok},
         {ruleOf("modbus"), std::nullopt},
         "the stored frame format 'x' cannot be read"},
        {"a damaged section",
         {{}, TrailerStatus::BadChecksum, TrailerStatus::Absent},
         {},
         "the stored framing rule was left out"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Here the saved formats are passed, which lets a stored name without its line still find
        // panel.
        const SessionViewRulesLoad load = sessionViewRulesOf(c.read, saved);
        // Only the part that cannot be used is dropped: with the unreadable format 'x', the modbus
        // rule is kept and the decoder alone is left empty.
        EXPECT_EQ(load.rules, c.rules);
        if (*c.notice == '\0') {
            EXPECT_TRUE(load.notices.empty()) << load.notices.front();
        } else {
            ASSERT_EQ(load.notices.size(), 1u);
            EXPECT_NE(load.notices[0].find(c.notice), std::string::npos) << load.notices[0];
        }
    }
}

} // namespace
} // namespace vexlor
