// vexlor-cli with --frames and the pcapng export, called in-process, and the frames of a live
// dump.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/live_dump.h"
#include "cli_in_process.h"
#include "cli_test_files.h"
#include "cli_timed_log.h"
#include "convert/format_row.h"
#include "sessionfile/session_file.h"
#include "sessionfile/stamp_trailer.h"
#include "support/scoped_environment.h"

namespace vexlor::cli {
namespace {

using test::Chunk;
using test::CliRun;
using test::readFile;
using test::runCli;
using test::ScratchDir;

// A Modbus exchange at 9600 baud 8N1 (a character takes 1041.67 us):
//   entries 0-7    transmitted request at 1.000000 s,
//   entries 8-32   received answer of 25 bytes in two reads (10 bytes at 1.050000 s, 15 bytes
//                  10 characters later: no quiet between them),
//   entries 33-34  received at 2.000000 s.
const std::vector<Chunk> &chunks() {
    // Each time marks the end of its read, so a read starts its own length in characters earlier.
    // The 15 bytes stamped 1.060417 s take 15.6 ms but come only 10.4 ms after the first read, so
    // no quiet lies between the two. The gaps expected by the tests below all follow from these
    // four times; moving one changes them.
    static const std::vector<Chunk> table = {
        {LogOut, 1'000'000, {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}},
        {LogIn, 1'050'000, {0x01, 0x03, 0x14, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00}},
        {LogIn,
         1'060'417,
         {0x04, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08, 0x00, 0x09, 0x00, 0x0A, 0xA1,
          0xB2}},
        {LogIn, 2'000'000, {0x01, 0x03}},
    };
    return table;
}

constexpr std::int64_t kOrigin = 1'700'000'000'000'000; // 2023-11-14 22:13:20 UTC

// Saves one log twice: timed carries a stamp trailer after the log, plain has none. A test picks
// the file by whether its rule needs times, and the bytes and line settings are the same in both.
class CliFrames : public ::testing::Test {
protected:
    void SetUp() override {
        SessionSettings settings;
        settings.portIndex = 2; // COM3
        settings.baudIndex = 4; // 9600
        settings.thruIndex = 4; // COM4
        // The trailer is encoded for the length of the log in bytes. An entry takes two, a
        // direction tag and a value, so the 35 entries make 70.
        ASSERT_TRUE(
            saveSession(timed, settings, view(), encodeStampTrailer(log_.times, view().length))
                .ok());
        ASSERT_TRUE(saveSession(plain, settings, view()).ok());
    }
    LogView view() const { return log_.view(); }
    // FormatRow's cells of entries first .. end - 1 of one direction.
    std::string cells(std::int32_t first, std::int32_t end) const {
        // Expected hex comes from the formatter itself, so these tests pin the frame layout around
        // the cells and not the spelling of the cells. The range must stay within one direction
        // and 16 entries, the width of a row.
        const FormattedRow row =
            FormatRow(log_.entries.data(), first, end, 16, CellFormat::Hex, true);
        // The tag of the first entry decides which side of the row is returned, as the other side
        // belongs to the other direction.
        return log_.entries[2 * static_cast<std::size_t>(first)] == LogIn ? row.received
                                                                          : row.transmitted;
    }

    test::TimedLog log_ = test::timedLogOf(chunks(), kOrigin);
    ScratchDir dir;
    // Absolute times are compared as text, so the time zone is pinned to keep the result the same
    // on every machine.
    test::ScopedTimeZone utc{"UTC"};
    // The paths are built from dir in member initializers, so dir has to stay declared above them.
    std::string timed = dir.file("timed.VEX");
    std::string plain = dir.file("plain.VEX");
};

// The header ends at the first blank line. Without one the whole text comes back, so a failed
// comparison shows what was really printed.
std::string afterHeader(const std::string &text) {
    const auto at = text.find("\r\n\r\n");
    return at == std::string::npos ? text : text.substr(at + 4);
}

TEST_F(CliFrames, ExportWritesARowPerFrameWithTimeGapDirectionLength) {
    const CliRun r = runCli({"export", timed, "--frames", "modbus"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The Modbus quiet is 3.5 characters: 3.5 x 1041.67 us = 3645.8 us, shown as 3646.
    EXPECT_NE(r.out.find("\r\nFrames: modbus (quiet 3646 us); columns: "), std::string::npos)
        << r.out;
    // The answer split in two reads is one frame of 25 bytes, wrapped onto a continuation row;
    // gaps: 1.05 s - 1.0 s - 10 characters = 39.584 ms, 2.0 s - 1.060417 s - 2 characters.
    EXPECT_EQ(afterHeader(r.out), "+00:00:01.000000            >>>      8 " + cells(0, 8) +
                                      "\r\n"
                                      "+00:00:01.050000     39.584 <<<     25 " +
                                      cells(8, 24) +
                                      "\r\n"
                                      "                                   +16 " +
                                      cells(24, 33) +
                                      "\r\n"
                                      "+00:00:02.000000    937.500 <<<      2 " +
                                      cells(33, 35) + "\r\n");

    // Absolute times with --timestamps, into a file.
    const CliRun toFile =
        runCli({"export", timed, "--frames", "modbus", "--timestamps", "-o", dir.file("f.TXT")});
    ASSERT_EQ(toFile.code, 0) << toFile.err;
    // 49 characters reach from the start of the row to just before its first hex cell: 26 for the
    // date and time, 12 for the blank gap column, then direction and length. The time is the
    // origin plus the request's 1 s.
    EXPECT_EQ(afterHeader(readFile(dir.file("f.TXT"))).substr(0, 49),
              "2023-11-14 22:13:21.000000            >>>      8 ");
}

TEST_F(CliFrames, RulesCutTheSameLogDifferently) {
    // A change of direction closes a frame under every rule here: the request stays 8 bytes long
    // even with gap=900ms, though the answer follows after 39.584 ms. The last quiet is 937.5 ms,
    // so 900 ms cuts there and 950 ms joins 25 + 2 bytes into 27. length=10 ignores time and
    // splits the 27 received bytes into 10, 10 and 7.
    const struct {
        const char *rule;
        std::vector<std::string> starts; // direction and length of each frame row
    } cases[] = {
        {"chunk", {">>>      8", "<<<     10", "<<<     15", "<<<      2"}},
        {"gap=3.5chars", {">>>      8", "<<<     25", "<<<      2"}},
        {"gap=900ms", {">>>      8", "<<<     25", "<<<      2"}},
        {"gap=950ms", {">>>      8", "<<<     27"}},
        {"length=10", {">>>      8", "<<<     10", "<<<     10", "<<<      7"}},
        {"delim=A1B2", {">>>      8", "<<<     25", "<<<      2"}},
    };
    for (const auto &c : cases) {
        const CliRun r = runCli({"export", timed, "--frames", c.rule});
        ASSERT_EQ(r.code, 0) << c.rule << ": " << r.err;
        std::vector<std::string> starts;
        std::istringstream lines(afterHeader(r.out));
        for (std::string line; std::getline(lines, line);) {
            // Only the first row of a frame starts with '+', from its relative time. A
            // continuation row starts with blanks and has its "+16" further right, so it is not
            // counted as a frame.
            if (line.size() > 38 && line[0] == '+') {
                // The time takes 16 columns and the gap 12, so direction (3) and length (7) start
                // at column 28. The cut also drops the carriage return that getline leaves at the
                // end of the line.
                starts.push_back(line.substr(28, 10));
            }
        }
        EXPECT_EQ(starts, c.starts) << c.rule;
    }
}

TEST_F(CliFrames, BadRulesAreRefusedWithTheAcceptedForms) {
    // The list goes through export, search and capture, so that each of them refuses a bad rule
    // with exit code 2, the accepted forms and nothing on standard output.
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"export", timed, "--frames", "gap=-1"}, "'gap=-1' needs a unit"},
        {{"export", timed, "--frames", "gap=0ms"}, "'gap=0ms' needs a gap greater than 0"},
        {{"export", timed, "--frames", "delim="}, "needs at least one hex byte"},
        {{"export", timed, "--frames", "delim=0x0A"}, "needs hex bytes"},
        {{"export", timed, "--frames", "length=0"}, "greater than 0"},
        {{"export", timed, "--frames", "lines"}, "'lines' is not a framing rule"},
        {{"search", timed, "--hex", "01", "--frames", "size=4"}, "is not a framing rule"},
        {{"capture", "--port", "COM1", "--dump", "--frames", "gap=0chars"}, "greater than 0"},
    };
    for (const auto &c : cases) {
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.code, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(kFrameRuleForms), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Here the rule itself is valid and the option is out of place, so the message names --dump.
    const CliRun noDump = runCli({"capture", "--port", "COM1", "--frames", "modbus"});
    EXPECT_EQ(noDump.code, 2);
    EXPECT_NE(noDump.err.find("--frames is for --dump"), std::string::npos) << noDump.err;
    const CliRun noFile = runCli({"export", timed, "--format", "pcapng"});
    EXPECT_EQ(noFile.code, 2);
    EXPECT_NE(noFile.err.find("give it with -o FILE"), std::string::npos) << noFile.err;
}

TEST_F(CliFrames, GapRulesNeedTheFileToHoldTimes) {
    // One rule states its gap in time, the other derives it from the baud rate; both depend on
    // stamps.
    for (const char *rule : {"gap=20ms", "modbus"}) {
        CliRun r = runCli({"export", plain, "--frames", rule});
        EXPECT_EQ(r.code, 1) << rule;
        EXPECT_NE(r.err.find("holds no times"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("needs them"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        r = runCli({"search", plain, "--hex", "01", "--frames", rule});
        // The same missing times end search with 2 but export with 1, so the two checks cannot
        // share one expected code.
        EXPECT_EQ(r.code, 2) << rule;
        EXPECT_NE(r.err.find("needs them"), std::string::npos) << r.err;
    }
    // Rules that look at the bytes alone serve a file without times: the time columns stay
    // blank.
    const CliRun r = runCli({"export", plain, "--frames", "delim=C5CD"});
    ASSERT_EQ(r.code, 0) << r.err;
    // C5 CD are the last two bytes of the request, so the delimiter closes it at 8 bytes. Time and
    // gap leave 28 blanks, and direction, length and a space bring the prefix to 39 characters.
    EXPECT_EQ(afterHeader(r.out).substr(0, 39), std::string(28, ' ') + ">>>      8 ");
}

TEST_F(CliFrames, SearchReportsTheFrameOfAMatchAndItsRows) {
    // 00 0A A1 B2: entries 29 to 32, on the continuation row of frame 1.
    const CliRun r = runCli({"search", timed, "--hex", "00 0A A1 B2", "--frames", "modbus"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Frames count from 0, so the answer is frame 1. Its second row starts at entry 24; entry 29
    // is five cells in, at three columns each, after the 39-column prefix. That is where the
    // carets start.
    EXPECT_EQ(r.out, "entry 29, frame 1\n"
                     "                                   +16 " +
                         cells(24, 33) + "\n" + std::string(39 + 5 * 3, ' ') + "^^ ^^ ^^ ^^\n");
    // Without --frames the output does not change.
    EXPECT_EQ(runCli({"search", timed, "--hex", "00 0A A1 B2"}).out.substr(0, 9), "entry 29\n");
}

TEST_F(CliFrames, PcapngExportWritesTheFramesOfTheFile) {
    const std::string out = dir.file("capture.pcapng");
    CliRun r = runCli({"export", timed, "--format", "pcapng", "-o", out, "--frames", "modbus"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string file = readFile(out);
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file.substr(0, 4), std::string("\x0A\x0D\x0D\x0A", 4)); // a section header
    EXPECT_NE(file.find("COM3"), std::string::npos);
    EXPECT_NE(file.find("9600 baud, 8N1, thru COM4"), std::string::npos);
    // The 25-byte answer is one packet: its bytes in a row.
    const std::string answer = {0x01, 0x03, 0x14, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04};
    // The first ten bytes come from one read and the 04 from the next. They are adjacent in the
    // file only if both reads went into one packet, since a packet header would otherwise stand
    // between them.
    EXPECT_NE(file.find(answer), std::string::npos);

    // A file without times is exported with a word about the times.
    r = runCli({"export", plain, "--format", "pcapng", "-o", out});
    // Unlike a gap rule on such a file, the export succeeds here and only reports the missing
    // times on standard error.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("holds no times"), std::string::npos) << r.err;
}

// --dump --frames prints a frame once it is closed, and the last one when the capture ends.
TEST(LiveDumpFrames, PrintsFramesAsTheyClose) {
    CaptureLog log(kLogStep);
    std::ostringstream out;
    LiveDump dump(out, ExportTimes::None, *parseFrameRule("delim=0A").rule,
                  lineTimingOf(9600, 8, Parity::None));
    // The delimiter closes A B 0A, while C opens a frame that has to survive until the next print.
    const std::uint8_t first[] = {'A', 'B', 0x0A, 'C'};
    log.append(LogIn, first, 4);
    dump.print(log.view(), log.stamps());
    const std::string once = out.str();
    EXPECT_NE(once.find("<<<      3 41 42 0A"), std::string::npos) << once;
    EXPECT_EQ(once.find("43"), std::string::npos) << "the open frame is not printed yet";

    const std::uint8_t second[] = {'D'};
    // D joins the C of the earlier append. No delimiter follows, so it is the transmitted E that
    // closes this frame, by the change of direction.
    log.append(LogIn, second, 1);
    const std::uint8_t answer[] = {'E', 0x0A};
    log.append(LogOut, answer, 2);
    dump.print(log.view(), log.stamps());
    dump.finish(log.view(), log.stamps());
    const std::string all = out.str();
    const auto cd = all.find("<<<      2 43 44");
    const auto e = all.find(">>>      2 45 0A");
    EXPECT_NE(cd, std::string::npos) << all;
    EXPECT_NE(e, std::string::npos) << all;
    EXPECT_LT(cd, e);
    // One line for each of the three frames: printing twice and then finishing must not repeat a
    // frame already printed.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3) << all;
}

} // namespace
} // namespace vexlor::cli
