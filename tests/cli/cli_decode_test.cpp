// vexlor-cli decode, export --decode and the view rules stored in a session, called in-process;
// the decoded lines of a live dump.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/live_dump.h"
#include "cli_in_process.h"
#include "cli_test_files.h"
#include "cli_timed_log.h"
#include "convert/checksum.h"
#include "decode/decoder_choice.h"
#include "sessionfile/session_file.h"
#include "sessionfile/stamp_trailer.h"
#include "sessionfile/view_rules_trailer.h"
#include "support/scoped_environment.h"

namespace vexlor::cli {
namespace {

using test::Chunk;
using test::CliRun;
using test::runCli;
using test::ScratchDir;
using Bytes = std::vector<std::uint8_t>;

// Takes its argument by value, so the caller's bytes stay as they were, and appends the CRC low
// byte first, the order Modbus RTU puts on the line. For 11 03 00 6B 00 03 the checksum is 0x8776,
// so 76 87 follows, as the JSON test expects.
Bytes withCrc(Bytes bytes) {
    const std::uint32_t crc = computeChecksum(ChecksumKind::Crc16Modbus, bytes);
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    return bytes;
}

// The Modbus application protocol's own example: read 3 holding registers from 0x006B of
// slave 17, answered 20 ms later; then a request whose CRC was damaged on the line.
std::vector<Chunk> modbusChunks(bool damaged) {
    // Chunk times are in microseconds, so these two start at 1 s and 1.02 s. The tests print them
    // as +00:00:01.000000 and +00:00:01.020000.
    std::vector<Chunk> chunks = {
        {LogOut, 1'000'000, withCrc({0x11, 0x03, 0x00, 0x6B, 0x00, 0x03})},
        {LogIn, 1'020'000, withCrc({0x11, 0x03, 0x06, 0xAE, 0x41, 0x56, 0x52, 0x43, 0x40})},
    };
    // The damage comes after the CRC is computed: byte 3 turns from 0x01 into 0x11 while the CRC
    // still belongs to the undamaged request. Flipping it before withCrc would give a valid frame.
    if (damaged) {
        Bytes bad = withCrc({0x11, 0x06, 0x00, 0x01, 0x00, 0x03});
        bad[3] ^= 0x10;
        chunks.push_back({LogOut, 1'500'000, bad});
    }
    return chunks;
}

// Start time given to each session's log. Decoded lines show times relative to it, so this value
// appears in none of the expected strings.
constexpr std::int64_t kOrigin = 1'700'000'000'000'000;

class CliDecode : public ::testing::Test {
protected:
    // A session of chunks at 9600 baud with its times, and view rules if any.
    std::string session(const std::string &name, const std::vector<Chunk> &chunks,
                        const StoredViewRules &rules = {}) {
        // The times and view rules travel in the trailer, encoded for this view's length, and the
        // entries go in the body. With the default rules no decoder is stored, which the tests of
        // a missing decoder rely on.
        const test::TimedLog log = test::timedLogOf(chunks, kOrigin);
        const LogView view = log.view();
        std::vector<TrailerSection> sections{timesSection(log.times)};
        appendViewRuleSections(rules, sections);
        SessionSettings settings;
        settings.baudIndex = 4; // 9600
        // A repeated name within one test would write to the same path, so each session here has
        // its own. The save is checked with EXPECT because ASSERT cannot be used in a function
        // that returns a value.
        const std::string path = dir.file(name);
        EXPECT_TRUE(
            saveSession(path, settings, view, encodeSessionTrailer(sections, view.length)).ok());
        return path;
    }

    // Splits at \n only: a final newline adds no empty element, empty text gives an empty vector,
    // and a \r before the newline would stay in the line.
    static std::vector<std::string> lines(const std::string &text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }

    // The order of these members matters: config needs dir for its path, and the two sessions are
    // written into dir while the fixture is built. Pointing XDG_CONFIG_HOME into the scratch
    // folder keeps a developer's own saved frame formats out of the results.
    ScratchDir dir;
    test::ScopedEnvironment config{"XDG_CONFIG_HOME", dir.file("config")};
    std::string damaged = session("damaged.VEX", modbusChunks(true));
    std::string clean = session("clean.VEX", modbusChunks(false));
};

TEST_F(CliDecode, PrintsALinePerFrameWithItsVerdictAndExitsOneForABadFrame) {
    CliRun r = runCli({"decode", damaged, "--protocol", "modbus-rtu"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> all = lines(r.out);
    ASSERT_EQ(all.size(), 3u) << r.out;
    EXPECT_EQ(all[0],
              "+00:00:01.000000 >>> Slave 17: Read Holding Registers 107, 3 registers | ok");
    // Each register is two bytes, high byte first: AE 41 is 44609, 56 52 is 22098 and 43 40 is
    // 17216. The 20 ms is the gap between the two chunk times.
    EXPECT_EQ(all[1], "+00:00:01.020000 <<< Slave 17: Read Holding Registers reply: 44609, "
                      "22098, 17216 | ok, answer after 20.000 ms");
    EXPECT_NE(all[2].find(">>> "), std::string::npos) << all[2];
    EXPECT_NE(all[2].find(" | bad checksum: CRC does not match"), std::string::npos) << all[2];

    // The filter changes what is printed, not the verdict: the exit code is still 1 and the one
    // line left is identical to the unfiltered one.
    r = runCli({"decode", damaged, "--protocol", "modbus-rtu", "--only", "bad"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(lines(r.out), std::vector<std::string>{all[2]});

    r = runCli({"decode", clean, "--protocol", "modbus-rtu"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines(r.out), std::vector<std::string>(all.begin(), all.begin() + 2));
    // No output and exit code 0 together: a filter that matches nothing is not an error.
    r = runCli({"decode", clean, "--protocol", "modbus-rtu", "--only", "bad"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(CliDecode, JsonGivesAnObjectPerFrameWithItsFieldsAndPairing) {
    const CliRun r = runCli({"decode", damaged, "--protocol", "modbus-rtu", "--json"});
    EXPECT_EQ(r.code, 1) << r.err;
    const std::vector<std::string> all = lines(r.out);
    ASSERT_EQ(all.size(), 3u) << r.out;
    // rfind with position 0 matches only at the start, so this pins the order of the leading keys.
    // The length of 8 counts the two CRC bytes.
    EXPECT_EQ(all[0].rfind("{\"frame\":0,\"time_us\":1000000,\"direction\":\"tx\",\"length\":8,"
                           "\"bytes\":\"11 03 00 6B 00 03 76 87\",",
                           0),
              0u)
        << all[0];
    // Peers are frame numbers from 0 and point at each other: request 0 names frame 1, reply 1
    // names frame 0. The response time is 1020000 - 1000000 = 20000 us.
    EXPECT_NE(all[0].find("\"role\":\"request\",\"peer\":1,\"response_us\":20000,"),
              std::string::npos)
        << all[0];
    EXPECT_NE(all[0].find("{\"name\":\"Starting address\",\"offset\":2,\"length\":2,"),
              std::string::npos)
        << all[0];
    EXPECT_NE(all[1].find("\"role\":\"response\",\"peer\":0,"), std::string::npos) << all[1];
    EXPECT_NE(all[2].find("\"verdict\":\"bad checksum\",\"problem\":\"CRC does not match\""),
              std::string::npos)
        << all[2];
    for (const std::string &line : all) {
        EXPECT_EQ(line.back(), '}') << line;
    }
}

// Exit code 2 keeps a command that could not run apart from 1, which means frames were decoded and
// one was bad. Nothing may reach stdout in these cases, so a script never takes a message for
// data.
TEST_F(CliDecode, BadUsageAndUnknownDecodersExitTwo) {
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"decode", clean, "--protocol", "profibus"}, "'profibus' is neither a decoder"},
        {{"decode", clean}, "no decoder was stored with the file"},
        {{"decode", clean, "--protocol", "nmea", "--only", "good"}, "'good' is not bad"},
        {{"decode", "--protocol", "nmea"}, "decode needs a session file"},
        {{"decode", clean, "--protocol", "nmea", "--frames", "gap=0"}, "--frames"},
        {{"decode", dir.file("missing.VEX"), "--protocol", "nmea"}, "missing.VEX"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliDecode, TheRuleAndDecoderStoredWithTheSessionAreUsedWhenNoneIsGiven) {
    const std::string stored =
        session("stored.VEX", modbusChunks(true), {"modbus", "modbus-rtu", ""});
    const CliRun given = runCli({"decode", damaged, "--protocol", "modbus-rtu"});
    CliRun r = runCli({"decode", stored});
    EXPECT_EQ(r.code, 1) << r.err;
    // Both files hold the same chunks, so the stored rule and decoder must give exactly the output
    // of naming the decoder by hand.
    EXPECT_EQ(r.out, given.out);

    // The export is by frames without --frames, and --decode ends each frame's first row with
    // the decoder's words.
    r = runCli({"export", stored, "--decode"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The quiet time is 3.5 characters of 10 bits at 9600 baud: 35 / 9600 s, rounded to 3646 us.
    // It depends on the baud rate that session() stores.
    EXPECT_NE(r.out.find("Frames: modbus (quiet 3646 us)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; decoded as modbus-rtu\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" | Slave 17: Read Holding Registers reply: 44609, 22098, 17216 | ok, "
                         "answer after 20.000 ms\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" | bad checksum: CRC does not match\r\n"), std::string::npos) << r.out;

    // --decode needs a decoder: the stored one, or one named.
    r = runCli({"export", clean, "--decode"});
    // A missing decoder ends export with 1, whereas decode without one exits with 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no decoder was stored"), std::string::npos) << r.err;
    r = runCli({"export", clean, "--decode=modbus-rtu"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(" | Slave 17: Read Holding Registers 107, 3 registers"), std::string::npos)
        << r.out;
    // Without --decode and without stored rules the export is as it always was.
    EXPECT_EQ(runCli({"export", clean}).out.find("Frames:"), std::string::npos);

    // search reports the frame of a match under the stored rule.
    r = runCli({"search", stored, "--hex", "AE 41"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Entries and frames count from 0. The request fills entries 0 to 7, and the reply's 11 03 06
    // takes 8 to 10, so AE is entry 11 in frame 1.
    EXPECT_EQ(r.out.rfind("entry 11, frame 1\n", 0), 0u) << r.out;

    // A stored rule this version does not know gives way, with a warning.
    const std::string later = session("later.VEX", modbusChunks(false), {"crc=16", "nmea", ""});
    r = runCli({"decode", later, "--protocol", "modbus-rtu"});
    EXPECT_NE(r.err.find("'crc=16' is not one this version knows"), std::string::npos) << r.err;
    // This session has no damaged frame, so the expected text is the earlier output cut before its
    // third line, the one stamped 1.5 s. The named decoder also takes the place of the stored
    // nmea.
    EXPECT_EQ(r.out, given.out.substr(0, given.out.rfind("+00:00:01.5")));
}

TEST_F(CliDecode, AFrameFormatSavedInTheSettingsFolderIsADecoderByItsName) {
    std::filesystem::create_directories(dir.file("config") + "/vexlor");
    std::ofstream(dir.file("config") + "/vexlor/frames.txt")
        << "# formats\nprobe: start=AA; checksum=xor-8 over 1..-2 at -1\nbroken: start=ZZ\n";
    // The checksum covers byte 1 up to the second last and sits in the last: 01 xor 02 is 03, so
    // the first frame passes and the second, ending in 04, fails.
    const std::string file = session("probe.VEX", {{LogIn, 1'000, {0xAA, 0x01, 0x02, 0x03}},
                                                   {LogIn, 9'000, {0xAA, 0x01, 0x02, 0x04}}});
    const CliRun r = runCli({"decode", file, "--protocol", "probe"});
    EXPECT_EQ(r.code, 1) << r.err;
    const std::vector<std::string> all = lines(r.out);
    ASSERT_EQ(all.size(), 2u) << r.out;
    EXPECT_NE(all[0].find(" | ok"), std::string::npos) << all[0];
    EXPECT_NE(all[1].find(" | bad checksum"), std::string::npos) << all[1];
    // The bad line is named, the good one still works.
    EXPECT_NE(r.err.find("frames.txt: warning: line 3: "), std::string::npos) << r.err;
}

// --dump --decode prints each frame decoded once it is closed.
TEST(LiveDumpDecode, PrintsEachFrameDecodedAsItCloses) {
    CaptureLog log(kLogStep);
    std::ostringstream out;
    LiveDump dump(out, ExportTimes::None, FrameRule{}, lineTimingOf(9600, 8, Parity::None),
                  chooseDecoder("modbus-rtu", {}).choice);
    const Bytes request = withCrc({0x11, 0x03, 0x00, 0x6B, 0x00, 0x03});
    const Bytes reply = withCrc({0x11, 0x03, 0x06, 0xAE, 0x41, 0x56, 0x52, 0x43, 0x40});
    log.append(LogOut, request.data(), static_cast<std::int32_t>(request.size()));
    // Each call gets the whole log so far, not just the new entries, so the dump has to remember
    // what it has printed.
    dump.print(log.view(), log.stamps());
    log.append(LogIn, reply.data(), static_cast<std::int32_t>(reply.size()));
    dump.print(log.view(), log.stamps());
    // Nothing follows the reply to close it, so finish comes last, once no more entries will be
    // added.
    dump.finish(log.view(), log.stamps());
    const std::string all = out.str();
    const auto asked = all.find(">>> Slave 17: Read Holding Registers 107, 3 registers");
    const auto answered = all.find("<<< Slave 17: Read Holding Registers reply: 44609");
    EXPECT_NE(asked, std::string::npos) << all;
    EXPECT_NE(answered, std::string::npos) << all;
    EXPECT_LT(asked, answered);
    // Exactly two newlines show that neither frame was printed again by a later print or by
    // finish.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2) << all;
}

} // namespace
} // namespace vexlor::cli
