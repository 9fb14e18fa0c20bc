// vexlor-cli with session files that store capture times, called in-process: export and info
// with the times, search, and files whose times are missing or damaged.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands.h"
#include "cli_in_process.h"
#include "cli_test_files.h"
#include "convert/format_row.h"
#include "sessionfile/log_export.h"
#include "sessionfile/session_file.h"
#include "sessionfile/stamp_trailer.h"
#include "support/scoped_environment.h"

namespace vexlor::cli {
namespace {

using test::CliRun;
using test::readFile;
using test::runCli;
using test::ScratchDir;
using test::writeFile;

// 18 entries over two export rows:
//   0-3 received "OK\r\n", 4-7 transmitted "AT\r\n", 8-13 received "xxxxxx",
//   14-17 received "ok\r\n".
std::string logBytes() {
    // The log is built as raw char pairs, so the 18 entries make a string of 36 chars.
    std::string log;
    // Puts the direction tag in front of each character, so one entry is two chars: add(LogIn,
    // "OK\r\n") appends 8 chars, which are 4 entries. Code that needs entry n finds its tag at 2n
    // and its byte at 2n + 1.
    const auto add = [&log](std::uint8_t tag, const std::string &text) {
        for (const char c : text) {
            log += static_cast<char>(tag);
            log += c;
        }
    };
    // The order and lengths of these four calls fix the entry numbers 0, 4, 8 and 14 that
    // logTimes() and the expected matches rely on. Changing a text here shifts the numbers after
    // it.
    add(LogIn, "OK\r\n");
    add(LogOut, "AT\r\n");
    add(LogIn, "xxxxxx");
    add(LogIn, "ok\r\n");
    return log;
}

// Microseconds since the Unix epoch, on a whole second, so the fraction of an absolute time shows
// the offset from the start directly: 5 us after the origin prints as .000005.
constexpr std::int64_t kOrigin = 1'700'000'000'000'000; // 2023-11-14 22:13:20 UTC

// Times for the log of logBytes(). Offsets are microseconds after the origin, and the entry
// numbers must match the runs built there.
StampTrailer logTimes() {
    StampTrailer times;
    times.originWallMicros = kOrigin;
    // Each pair is the first entry of a run and the run's offset. Entries in between take the time
    // of their run, so entry 16 belongs to {14, 3'600'000'007}, one hour and 7 us after the
    // origin.
    times.stamps = {{0, 5}, {4, 1000}, {8, 2'000'000}, {14, 3'600'000'007}};
    // Each event holds its offset, the number of entries logged before it, and its kind. Two
    // events share the count 8, so their times alone tell them apart, and Closed comes after all
    // 18 entries.
    times.events = {{0, 0, PortEvent::Opened},
                    {1500, 8, PortEvent::Lost},
                    {1'999'000, 8, PortEvent::Reconnected},
                    {3'600'000'100, 18, PortEvent::Closed}};
    return times;
}

// Saves one log twice, with and without times, so a difference between the outputs for the two
// files can only come from the times.
class CliTimes : public ::testing::Test {
protected:
    void SetUp() override {
        // The string needs a name that outlives both saves, because the view below points into its
        // storage.
        const std::string log = logBytes();
        // The length counts bytes, two per entry, so it is 36 here. The same length goes to
        // encodeStampTrailer so that the times are encoded for this very log.
        const LogView view{reinterpret_cast<const std::uint8_t *>(log.data()),
                           static_cast<std::int32_t>(log.size())};
        // A fatal failure in SetUp keeps the test body from running, so no test reads a session
        // file that was not saved.
        ASSERT_TRUE(saveSession(timed, {}, view, encodeStampTrailer(logTimes(), view.length)).ok());
        ASSERT_TRUE(saveSession(plain, {}, view).ok());
    }
    // Must stay declared before timed and plain: members are initialised in declaration order, and
    // both paths are made by calling dir.file().
    ScratchDir dir;
    // Without a fixed zone the expected absolute times would change with the machine that runs the
    // tests.
    test::ScopedTimeZone utc{"UTC"}; // absolute times in UTC
    std::string timed = dir.file("timed.VEX");
    std::string plain = dir.file("plain.VEX");
};

TEST_F(CliTimes, ExportWithoutTimestampsIsTheTextOfAFileWithoutTimes) {
    const CliRun withTimes = runCli({"export", timed});
    const CliRun without = runCli({"export", plain});
    ASSERT_EQ(withTimes.code, 0) << withTimes.err;
    ASSERT_EQ(without.code, 0) << without.err;
    EXPECT_EQ(test::afterFirstLine(withTimes.out), test::afterFirstLine(without.out));
    EXPECT_EQ(withTimes.err, "");
}

TEST_F(CliTimes, ExportWithTimestampsStartsEachRowPairWithItsTime) {
    CliRun r = runCli({"export", timed, "--timestamps"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Row 0 starts at entry 0 (5 us after the start), row 1 at entry 16 (in the run of 14).
    EXPECT_NE(r.out.find("\r\n2023-11-14 22:13:20.000005 >>> "), std::string::npos) << r.out;
    // Rows hold 16 entries, so the second row starts at entry 16, whose run began 3'600'000'007 us
    // after 22:13:20.
    EXPECT_NE(r.out.find("\r\n2023-11-14 23:13:20.000007 >>> "), std::string::npos) << r.out;
    // The received half of a pair gets blanks in place of the time: 26 for the date and time plus
    // one separator, which keeps both halves aligned.
    EXPECT_NE(r.out.find("\r\n                           <<< 4F 4B 0D 0A"), std::string::npos)
        << r.out;

    r = runCli({"export", timed, "--timestamps=relative", "-o", dir.file("rel.TXT")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string text = readFile(dir.file("rel.TXT"));
    EXPECT_NE(text.find("\r\n+00:00:00.000005 >>> "), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n+01:00:00.000007 >>> "), std::string::npos) << text;

    // A file without times: blanks where the times go, and a word on standard error.
    r = runCli({"export", plain, "--timestamps=relative"});
    ASSERT_EQ(r.code, 0) << r.err;
    // A relative time is 16 characters wide, so with its separator 17 blanks stand here. The
    // missing times do not change the exit code.
    EXPECT_NE(r.out.find("\r\n                 >>> "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("holds no times"), std::string::npos) << r.err;

    r = runCli({"export", timed, "--timestamps=later"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("'later' is not absolute or relative"), std::string::npos) << r.err;
}

TEST_F(CliTimes, InfoShowsStartEndAndEventsOnlyForAFileWithTimes) {
    CliRun r = runCli({"info", timed});
    ASSERT_EQ(r.code, 0) << r.err;
    // Comparing from here to the end of the output leaves the rows above free to change, yet fails
    // if anything follows the events.
    const auto at = r.out.find("Start:");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Start is the origin itself, not the first stamp at 5 us. End is the Closed event at
    // 3'600'000'100 us, which is later than the last stamp.
    EXPECT_EQ(r.out.substr(at),
              "Start:        2023-11-14 22:13:20.000000 (+00:00:00.000000)\n"
              "End:          2023-11-14 23:13:20.000100 (+01:00:00.000100)\n"
              "Events:       4\n"
              "  2023-11-14 22:13:20.000000 (+00:00:00.000000)  opened      after 0 entries\n"
              "  2023-11-14 22:13:20.001500 (+00:00:00.001500)  lost        after 8 entries\n"
              "  2023-11-14 22:13:21.999000 (+00:00:01.999000)  reconnected after 8 entries\n"
              "  2023-11-14 23:13:20.000100 (+01:00:00.000100)  closed      after 18 entries\n");
    EXPECT_EQ(r.err, "");

    // Without times: the rows end with the counts, as before.
    r = runCli({"info", plain});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("Start:"), std::string::npos) << r.out;
    const std::string last = "Transmitted:  4 entries (>>>)\n";
    // Checked first because the sizes are unsigned: with a shorter output the subtraction below
    // would wrap and substr would throw.
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last) << r.out;
}

TEST_F(CliTimes, DamagedTimesAreLeftOutWithAWarningAndTheLogStillServes) {
    std::string bytes = readFile(timed);
    // XOR changes the byte whatever its value was, which storing a constant would not ensure.
    bytes[bytes.size() - 8] ^= 0x01; // inside the records: the checksum no longer holds
    const std::string damaged = dir.file("damaged.VEX");
    writeFile(damaged, bytes);
    const std::string warning = "warning: the times after the log are left out: the times are "
                                "damaged (checksum mismatch)";

    CliRun r = runCli({"info", damaged});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.find("Start:"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;

    r = runCli({"export", damaged});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(test::afterFirstLine(r.out), test::afterFirstLine(runCli({"export", plain}).out));
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;

    r = runCli({"search", damaged, "--text", "AT"});
    EXPECT_EQ(r.code, 0);
    // rfind with position 0 can match only at the very start, so this is a starts-with test.
    EXPECT_EQ(r.out.rfind("entry 4\n", 0), 0U) << r.out;
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
}

// The entries where each match starts, from search's output.
std::vector<std::int32_t> matchEntries(const std::string &out) {
    std::vector<std::int32_t> entries;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("entry ", 0) == 0) {
            // stoi stops at the first character that is not a digit, so "entry 14 at
            // +01:00:00.000007" gives 14, with or without a time.
            entries.push_back(std::stoi(line.substr(6)));
        }
    }
    return entries;
}

TEST_F(CliTimes, SearchFindsEveryMatchByDirectionAndCase) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::int32_t> entries;
    };
    // Expected numbers follow from logBytes(): CR LF sits at entries 2, 6 and 16, and six x from 8
    // to 13 let "xx" start at 8 to 12. "0A 41" joins received entry 3 to transmitted entry 4. A
    // search without a match exits with 1.
    const Case cases[] = {
        {{"--hex", "0D 0A"}, 0, {2, 6, 16}},
        {{"--hex", "0d 0a", "--direction", "rx"}, 0, {2, 16}},
        {{"--hex", "0D 0A", "--direction", "tx"}, 0, {6}},
        {{"--text", "OK"}, 0, {0}},
        {{"--text", "OK", "--ignore-case"}, 0, {0, 14}},
        {{"--text", "xx"}, 0, {8, 9, 10, 11, 12}},         // overlapping
        {{"--hex", "0A 41"}, 0, {3}},                      // straddles directions
        {{"--hex", "0A 41", "--direction", "rx"}, 1, {}},  // only with both
        {{"--hex", "0A 41", "--direction", "tx"}, 1, {}},  //
        {{"--text", "ok\r\n!"}, 1, {}},                    // runs past the end
        {{"--hex", "4F 4B 0D 0A 41 54 0D 0A 78"}, 0, {0}}, // from the first entry
        {{"--text", "k\r\n"}, 0, {15}},                    // to the last
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"search", timed};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = runCli(args);
        EXPECT_EQ(r.code, c.code) << c.args[1] << ": " << r.err;
        EXPECT_EQ(matchEntries(r.out), c.entries) << c.args[1];
        EXPECT_EQ(r.err, "") << c.args[1];
    }
}

TEST_F(CliTimes, SearchShowsTheTimeAndTheRowsOfEachMatch) {
    const CliRun r = runCli({"search", timed, "--text", "ok\r\n", "--timestamps=relative"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string log = logBytes();
    const auto *data = reinterpret_cast<const std::uint8_t *>(log.data());
    // The expected rows come from the formatter itself, so this test pins what search puts around
    // them, not the cell layout.
    const FormattedRow row0 = FormatRow(data, 0, 18, 16, CellFormat::Hex, true);
    // Row 1 holds just entries 16 and 17. In row 0 the marks start at column 4 + 14 * 3 = 46: the
    // direction prefix takes 4 columns and each hex cell 3.
    const FormattedRow row1 = FormatRow(data, 16, 18, 16, CellFormat::Hex, true);
    // The match runs over entries 14 to 17, across the end of row 0: both rows, each with the
    // match's cells marked.
    EXPECT_EQ(r.out, "entry 14 at +01:00:00.000007\n"
                     ">>> " +
                         row0.transmitted +
                         "\n"
                         "<<< " +
                         row0.received + "\n" + std::string(4 + 14 * 3, ' ') +
                         "^^ ^^\n"
                         ">>> " +
                         row1.transmitted +
                         "\n"
                         "<<< " +
                         row1.received +
                         "\n"
                         "    ^^ ^^\n");
    // The time of an entry inside a run is the run's.
    EXPECT_EQ(
        runCli({"search", timed, "--text", "xxxx", "--timestamps=relative"}).out.substr(0, 29),
        "entry 8 at +00:00:02.000000\n>");

    // Absolute times; a file without times shows none and says so.
    EXPECT_EQ(runCli({"search", timed, "--text", "AT", "--timestamps"}).out.substr(0, 39),
              "entry 4 at 2023-11-14 22:13:20.001000\n>");
    const CliRun plainRun = runCli({"search", plain, "--text", "AT", "--timestamps"});
    EXPECT_EQ(plainRun.code, 0);
    // The line break right after the number shows that " at" and a time were left out, although
    // they were asked for.
    EXPECT_EQ(plainRun.out.rfind("entry 4\n", 0), 0U) << plainRun.out;
    EXPECT_NE(plainRun.err.find("holds no times"), std::string::npos) << plainRun.err;
}

TEST_F(CliTimes, SearchUsageAndFileErrorsExitWithTwo) {
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"search", timed}, "search needs a pattern"},
        {{"search", "--hex", "0D"}, "search needs a session file"},
        {{"search", timed, "--hex", "0D", "--text", "A"}, "one pattern"},
        {{"search", timed, "--hex", " "}, "stands for no bytes"},
        {{"search", timed, "--text", ""}, "stands for no bytes"},
        {{"search", timed, "--text", "A", "--direction", "up"}, "is not rx, tx or both"},
        {{"search", dir.file("missing.VEX"), "--text", "A"}, "Cannot open file"},
        {{"search", dir.file(""), "--text", "A"}, "not a regular file"},
    };
    // Code 2 keeps these errors apart from a search that merely finds nothing, which exits with 1.
    // dir.file("") names the scratch folder itself, so the path exists but cannot be read as a
    // session.
    for (const auto &c : cases) {
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.code, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
} // namespace vexlor::cli
