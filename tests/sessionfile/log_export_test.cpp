/*
 * Checks that a capture log, a run of byte pairs with the direction first and the data second,
 * turns into the exact text of an export, in memory, piece by piece and as a file. The expected
 * rows are built by hand from cells of fixed width, so a shifted column shows up as a difference.
 * The file tests work in a folder made for each test and compare what is on disk with the text
 * made in memory. They also look at what stays behind when an export is stopped or fails. The last
 * tests cover error texts and the date and time patterns that feed the heading.
 */
#include "sessionfile/log_export.h"

#include "sessionfile/export_date_time.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>
#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace vexlor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Stands for the cells of a row that belong to the other direction: n is the number of blank cells
// times the cell width.
std::string sp(std::size_t n) {
    return std::string(n, ' ');
}

// 18 entries: a full row of 16 in both directions with control, space, 127 and high bytes, then
// a short row of two.
const Bytes kLog = {
    LogIn,  0x41, LogIn, 0x42, LogOut, 0x0D, LogOut, 0x0A, LogIn,  0x00, LogIn, 0xFF,
    LogOut, 0x80, LogIn, 0x20, LogIn,  0x7F, LogOut, 0x31, LogIn,  0x09, LogIn, 0xE9,
    LogOut, 0x7E, LogIn, 0x30, LogIn,  0x39, LogOut, 0x1F, LogOut, 0x55, LogIn, 0xAA,
};
// The length counts bytes, not entries: 36 here for 18 entries. The view only points into kLog, so
// kLog has to be defined above it.
const LogView kView{kLog.data(), static_cast<std::int32_t>(kLog.size())};

// The time 14:05:33 of settingsFor appears here as 14:05. The text ends with an empty line, so the
// first row starts exactly at kHead.size().
const std::string kHead = "Vexlor 2000 Logged Data, exported on 11/06/2024 at 14:05\r\n"
                          "Note: \"<<<\" signals incoming data, \">>>\" signals outgoing data\r\n"
                          "\r\n";

// Date and time are passed in as fixed text, which is what lets the tests compare a whole export
// with a constant.
ExportSettings settingsFor(CellFormat format, bool showAscii) {
    return ExportSettings{format, showAscii, "11/06/2024", "14:05:33"};
}

TEST(LogExport, HexWithCharacters) {
    // One character for each of the 16 entries, blank where the entry is incoming. Bytes below
    // 0x20 become dots (0D, 0A and 1F here), while 0x80 is written as it is.
    const std::string txChars = std::string("  ..  ") + "\x80" + "  1  ~  .";
    const std::string rxChars =
        std::string("AB  .") + "\xFF" + "  " + "\x7F" + " ." + "\xE9" + " 09 ";
    // A hex cell is two digits and a blank. Each group of 16 entries gives an outgoing line and
    // then an incoming one, both padded to 16 cells. In the second group only the first two cells
    // are in use, so 55 is followed by 15 blank cells, which is 45 blanks.
    const std::string expected =
        kHead + ">>> " + sp(6) + "0D 0A " + sp(6) + "80 " + sp(6) + "31 " + sp(6) + "7E " + sp(6) +
        "1F " + txChars + "\r\n" + "<<< 41 42 " + sp(6) + "00 FF " + sp(3) + "20 7F " + sp(3) +
        "09 E9 " + sp(3) + "30 39 " + sp(3) + rxChars + "\r\n" + ">>> 55 " + sp(45) + "U" + sp(15) +
        "\r\n" + "<<< " + sp(3) + "AA " + sp(42) + " " + "\xAA" + sp(14) + "\r\n";
    EXPECT_EQ(logExportText(kView, settingsFor(CellFormat::Hex, true)), expected);
}

TEST(LogExport, DecimalWithoutCharacters) {
    // A decimal cell is three digits with leading zeros and a blank, so 0x0D reads 013. The blank
    // after the last cell stays even though no characters follow it.
    const std::string expected = kHead + ">>> " + sp(8) + "013 010 " + sp(8) + "128 " + sp(8) +
                                 "049 " + sp(8) + "126 " + sp(8) + "031 \r\n" + "<<< 065 066 " +
                                 sp(8) + "000 255 " + sp(4) + "032 127 " + sp(4) + "009 233 " +
                                 sp(4) + "048 057 " + sp(4) + "\r\n" + ">>> 085 " + sp(60) +
                                 "\r\n" + "<<< " + sp(4) + "170 " + sp(56) + "\r\n";
    EXPECT_EQ(logExportText(kView, settingsFor(CellFormat::Dec, false)), expected);
}

TEST(LogExport, BinaryWithCharacters) {
    const std::string txChars = std::string("  ..  ") + "\x80" + "  1  ~  .";
    // The blank in eighth place is the data byte 0x20 itself, while the one before it marks an
    // outgoing entry. 0x7F, 0xE9 and 0xFF pass unchanged; 0x00 and 0x09 become dots.
    const std::string rxChars =
        std::string("AB  .") + "\xFF" + "  " + "\x7F" + " ." + "\xE9" + " 09 ";
    // A binary cell is eight digits and a blank, so the 15 empty cells after 01010101 take 135
    // blanks and the 14 after 10101010 take 126.
    const std::string expected =
        kHead + ">>> " + sp(18) + "00001101 00001010 " + sp(18) + "10000000 " + sp(18) +
        "00110001 " + sp(18) + "01111110 " + sp(18) + "00011111 " + txChars + "\r\n" +
        "<<< 01000001 01000010 " + sp(18) + "00000000 11111111 " + sp(9) + "00100000 01111111 " +
        sp(9) + "00001001 11101001 " + sp(9) + "00110000 00111001 " + sp(9) + rxChars + "\r\n" +
        ">>> 01010101 " + sp(135) + "U" + sp(15) + "\r\n" + "<<< " + sp(9) + "10101010 " + sp(126) +
        " " + "\xAA" + sp(14) + "\r\n";
    EXPECT_EQ(logExportText(kView, settingsFor(CellFormat::Bin, true)), expected);
}

TEST(LogExport, EveryRowLineHasTheLengthOfItsFormat) {
    struct Case {
        CellFormat format;
        bool showAscii;
        std::size_t length;
    };
    // The length is 4 for the arrow and its blank, plus 16 cells of 3, 4 or 9, plus 16 when
    // characters are shown. Hex with characters gives 4 + 48 + 16 = 68, without the line end.
    for (const Case c : {Case{CellFormat::Hex, false, 52}, Case{CellFormat::Hex, true, 68},
                         Case{CellFormat::Dec, false, 68}, Case{CellFormat::Dec, true, 84},
                         Case{CellFormat::Bin, false, 148}, Case{CellFormat::Bin, true, 164}}) {
        const std::string text = logExportText(kView, settingsFor(c.format, c.showAscii));
        std::size_t at = kHead.size();
        int lines = 0;
        while (at < text.size()) {
            // The entries 0D and 0A stand next to each other in the log but show as dots, so a CR
            // LF found here is a real line end.
            const std::size_t lineEnd = text.find("\r\n", at);
            // This must end the test at once: npos + 2 wraps around to 1, and the loop would start
            // over near the top of the text.
            ASSERT_NE(lineEnd, std::string::npos);
            EXPECT_EQ(lineEnd - at, c.length);
            at = lineEnd + 2;
            ++lines;
        }
        // 18 entries fill one group of 16 and begin a second, with two lines for each group.
        EXPECT_EQ(lines, 4);
    }
}

TEST(LogExport, AnEmptyLogGivesThreeLinesAndTheTimeIsCutToFiveCharacters) {
    ExportSettings settings = settingsFor(CellFormat::Hex, true);
    EXPECT_EQ(logExportText(LogView{}, settings), kHead);
    settings.date = "2024-06-11";
    // The cut goes by characters and not by fields, so a one-digit hour keeps its second colon:
    // the first five characters are "9:05:".
    settings.longTime = "9:05:33 PM";
    EXPECT_EQ(logExportText(LogView{}, settings).substr(0, 62),
              "Vexlor 2000 Logged Data, exported on 2024-06-11 at 9:05:\r\nNote");
    settings.longTime = "9:05"; // shorter than five: taken whole
    // The words before the date take 37 characters and this date takes 10, so " at " begins at 47.
    EXPECT_EQ(logExportText(LogView{}, settings).find(" at 9:05\r\n"), 47U);
}

TEST(LogExport, OnlyTheEntriesBelowTheViewAreExported) {
    // Four bytes are two entries, although the array behind the view holds 18. Both are incoming,
    // yet the outgoing line is still written, with 48 blanks.
    const LogView firstTwo{kLog.data(), 4};
    const std::string text = logExportText(firstTwo, settingsFor(CellFormat::Hex, false));
    EXPECT_EQ(text, kHead + ">>> " + sp(48) + "\r\n<<< 41 42 " + sp(42) + "\r\n");
}

TEST(LogExport, StreamingStopsAtTheFirstRefusedPiece) {
    // 100000 entries of two bytes. As binary with characters they make 6250 groups of two lines
    // with 166 bytes each, about 2 MB of text, so a refusal at the first piece leaves much unsent.
    Bytes big(2 * 100000);
    for (std::size_t i = 0; i < big.size(); i += 2) {
        big[i] = LogIn;
    }
    int pieces = 0;
    const bool done = streamLogExport(LogView{big.data(), static_cast<std::int32_t>(big.size())},
                                      settingsFor(CellFormat::Bin, true), [&](std::string_view) {
                                          ++pieces;
                                          return false;
                                      });
    EXPECT_FALSE(done);
    // Counts calls, so a further piece offered after the refusal would show here as 2.
    EXPECT_EQ(pieces, 1);
}

// Gives each test a folder with nothing else in it, so that counting its entries reveals any extra
// file an export leaves there.
class LogExportFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of this test's own, made anew (create_directory fails on one that exists).
        std::random_device random;
        // Tries another random name when one is taken or cannot be made. dir_ is set only after a
        // successful creation, which also ends the loop.
        for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
            const fs::path candidate =
                fs::path(::testing::TempDir()) / ("vexlor-export-" + std::to_string(random()));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                dir_ = candidate;
            }
        }
        // A fatal failure in SetUp keeps the test body from running, so no test builds its paths
        // on an empty dir_.
        ASSERT_FALSE(dir_.empty()) << "no folder of its own in " << ::testing::TempDir();
    }
    void TearDown() override {
        // With an error code remove_all does not throw for a file it cannot delete, and the test's
        // result stays as it was.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string path(const std::string &name) const { return (dir_ / name).string(); }
    // Opens in binary mode so that CR LF and high bytes arrive as stored. A file that cannot be
    // opened gives an empty string, the same as an empty file.
    static std::string readAll(const std::string &file) {
        std::string text;
        if (std::FILE *in = std::fopen(file.c_str(), "rb")) {
            char block[65536];
            std::size_t got;
            while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
                text.append(block, got);
            }
            std::fclose(in);
        }
        return text;
    }
    std::size_t entriesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

TEST_F(LogExportFile, TheFileHoldsExactlyTheText) {
    const ExportSettings settings = settingsFor(CellFormat::Hex, true);
    // The temporary stream is closed at the end of this statement, so the old text is on disk
    // before the export begins.
    std::ofstream(path("log.LOG")) << "an older, longer export that must be replaced entirely";
    ASSERT_TRUE(exportLogToFile(path("log.LOG"), kView, settings).ok());
    EXPECT_EQ(readAll(path("log.LOG")), logExportText(kView, settings));
    EXPECT_EQ(entriesInFolder(), 1U);
}

TEST_F(LogExportFile, ProgressCountsEntriesAndAStopKeepsTheOldFile) {
    // Enough rows for several pieces of text, so that a stop can come between two of them.
    std::vector<std::uint8_t> log;
    // 40000 entries in binary with characters make 2500 groups, or about 830000 bytes of text. The
    // data byte is the entry number cut to eight bits.
    for (int i = 0; i < 40000; ++i) {
        log.push_back(i % 3 == 0 ? LogOut : LogIn);
        log.push_back(static_cast<std::uint8_t>(i));
    }
    const LogView view{log.data(), static_cast<std::int32_t>(log.size())};
    const ExportSettings settings = settingsFor(CellFormat::Bin, true);

    std::vector<std::int64_t> heard;
    ASSERT_TRUE(
        exportLogToFile(path("p.LOG"), view, settings, [&](std::int64_t done, std::int64_t total) {
            // Progress is counted in entries, half the 80000 bytes given as the length of the
            // view.
            EXPECT_EQ(total, 40000);
            heard.push_back(done);
            return true;
        }).ok());
    EXPECT_EQ(readAll(path("p.LOG")), logExportText(view, settings));
    // At least one call has to fall between the first at 0 and the last at 40000, or the stops
    // below would not include one in the middle.
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard.front(), 0);
    EXPECT_EQ(heard.back(), 40000);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));

    // Refuses the first call, the second and the last. The last one comes when all entries are
    // done, so a stop is still honoured at that point and the target keeps its old content.
    for (const std::size_t stopAt : {std::size_t{0}, std::size_t{1}, heard.size() - 1}) {
        SCOPED_TRACE(stopAt);
        std::ofstream(path("p.LOG"), std::ios::trunc) << "old";
        std::size_t calls = 0;
        const WriteResult result =
            exportLogToFile(path("p.LOG"), view, settings,
                            [&](std::int64_t, std::int64_t) { return calls++ < stopAt; });
        EXPECT_EQ(result.status, WriteStatus::Cancelled);
        EXPECT_EQ(readAll(path("p.LOG")), "old");
        EXPECT_EQ(entriesInFolder(), 1U);
    }
}

TEST_F(LogExportFile, ATargetThatCannotBeCreatedWritesNothing) {
    const WriteResult missing =
        exportLogToFile(path("missing/log.LOG"), kView, settingsFor(CellFormat::Hex, true));
    EXPECT_EQ(missing.status, WriteStatus::CannotCreate);
    EXPECT_EQ(missing.errorCode, ENOENT);
    // A folder that already has the target's name. Its error is neither a refused right nor a full
    // disk, so the kind is Other.
    fs::create_directory(path("folder.LOG"));
    const WriteResult folder =
        exportLogToFile(path("folder.LOG"), kView, settingsFor(CellFormat::Hex, true));
    EXPECT_EQ(folder.status, WriteStatus::CannotCreate);
    EXPECT_EQ(fileErrorKind(folder.errorCode), FileErrorKind::Other);
    // Only folder.LOG is there: the first attempt did not create the folder "missing", and neither
    // attempt left a file.
    EXPECT_EQ(entriesInFolder(), 1U);
}

#ifndef _WIN32 // the file size limit that stands in for a full disk is POSIX's
TEST_F(LogExportFile, AFullDiskLeavesTheOldFileAndNoPartialFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::ofstream(path("log.LOG")) << "old";
    // 50000 entries make 3125 groups of two lines with 70 bytes each, so the rows alone take
    // 437500 bytes, over four times the limit set below.
    Bytes big(2 * 50000, LogOut);
    const std::string target = path("log.LOG");
    auto exportAgainstTheLimit = [&] {
        // By default this signal ends the process when a write passes the limit. Once it is
        // ignored, the write fails with EFBIG and the export can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000}; // bytes; the text is about 550000
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const WriteResult r =
            exportLogToFile(target, LogView{big.data(), static_cast<std::int32_t>(big.size())},
                            settingsFor(CellFormat::Hex, true));
        const bool asExpected = r.status == WriteStatus::WriteFailed &&
                                fileErrorKind(r.errorCode) == FileErrorKind::DiskFull;
        // Ends the child on the spot, without destructors or exit handlers. The exit code is the
        // only result the parent gets.
        std::_Exit(asExpected ? 0 : 1);
    };
    EXPECT_EXIT(exportAgainstTheLimit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(entriesInFolder(), 1U);
}

#endif

TEST(FileError, KindsAndTexts) {
    EXPECT_EQ(fileErrorKind(0), FileErrorKind::None);
    EXPECT_EQ(fileErrorKind(EACCES), FileErrorKind::AccessDenied);
    EXPECT_EQ(fileErrorKind(EROFS), FileErrorKind::AccessDenied);
    EXPECT_EQ(fileErrorKind(ENOSPC), FileErrorKind::DiskFull);
    EXPECT_EQ(fileErrorText(EACCES), "Access denied");
    EXPECT_EQ(fileErrorText(ENOSPC), "Disk full");
    // rfind with position 0 tests for a prefix. The message after the number comes from the system
    // and is left open.
    EXPECT_EQ(fileErrorText(EIO).rfind("I/O error " + std::to_string(EIO) + ": ", 0), 0U);
}

#ifndef _WIN32 // the C library's locale from the environment; Windows takes the user's settings
TEST(ExportDateTime, FollowsTheUsersLocaleSettings) {
    // Pinned to the C locale: %x is mm/dd/yy and %X is hh:mm:ss.
    const char *saved = std::getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer that getenv returned; afterwards the
    // pointer is only compared with null.
    const std::string savedValue = saved != nullptr ? saved : "";
    ::setenv("LC_ALL", "C", 1);
    const DateTimeFormats formats = userDateTimeFormats();
    // Restored before the checks, so that later tests see the environment as it was. An unset
    // variable is removed again, since an empty one is not the same.
    if (saved != nullptr) {
        ::setenv("LC_ALL", savedValue.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
    EXPECT_EQ(formats.shortDate, "MM'/'dd'/'yy");
    EXPECT_EQ(formats.longTime, "HH':'mm':'ss");
    const ExportDateTime now = exportDateTimeNow(formats);
    // Only the shape is checked, because the value is the moment at which the test runs.
    EXPECT_TRUE(std::regex_match(now.date, std::regex(R"(\d\d/\d\d/\d\d)"))) << now.date;
    EXPECT_TRUE(std::regex_match(now.longTime, std::regex(R"(\d\d:\d\d:\d\d)"))) << now.longTime;
}

#endif

// The one formatter both the window (with its locale's patterns) and the command-line tool use.
TEST(ExportDateTime, PatternsFormatLikeTheLocalesThatUseThem) {
    DateTimeFormats names;
    // Months count from 0, so index 2 is March. Days count from Monday as 0, which makes Thursday
    // 3.
    names.monthNames[2] = "M\xC3\xA4rz"; // UTF-8 in, Latin-1 out
    names.dayNames[3] = "Donnerstag";    // 2024-03-07 is a Thursday
    names.dayShortNames[3] = "Do";
    names.am = "vorm.";
    names.pm = "nachm.";
    names.timeZone = "CET";
    DateTimeFormats arabic;
    // The digits that follow this zero are not in Latin-1, so each one ends up as a question mark
    // in the last case.
    arabic.zeroDigit = U'\u0660';
    const CivilTime evening{2024, 3, 7, 21, 5, 3};
    // With AP, ap or A in the pattern the hour runs from 1 to 12, so hour 0 reads 12 and hour 21
    // reads 9.
    const CivilTime midnight{2024, 3, 7, 0, 9, 59};
    const struct {
        // Text in single quotes is copied as it is. A doubled quote gives one quote, inside quoted
        // text as well as outside it.
        std::string pattern;
        // A reference, so a DateTimeFormats{} written in the table lives as long as the table.
        // That holds only while this struct is an aggregate; with a constructor the temporaries
        // would be gone before the loop.
        const DateTimeFormats &formats;
        CivilTime at;
        std::string expected;
    } cases[] = {
        {"MM/dd/yy", DateTimeFormats{}, evening, "03/07/24"},
        {"M/d/yy", DateTimeFormats{}, evening, "3/7/24"},
        {"dd.MM.yyyy", DateTimeFormats{}, evening, "07.03.2024"},
        {"h:mm:ss AP", DateTimeFormats{}, evening, "9:05:03 PM"},
        {"hh:mm ap", DateTimeFormats{}, midnight, "12:09 am"},
        {"H 'h' mm 'o''clock' ''", DateTimeFormats{}, evening, "21 h 05 o'clock '"},
        {"HH:mm:ss t", names, evening, "21:05:03 CET"},
        {"dddd, d. MMMM yyyy", names, evening, "Donnerstag, 7. M\xE4rz 2024"},
        {"ddd MMM", DateTimeFormats{}, evening, "07 03"}, // no names: the numbers
        {"h:mm A", names, midnight, "12:09 vorm."},
        {"d/M/yyyy", arabic, evening, "?/?/????"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(eightBitFromUtf8(formatDateTime(c.pattern, c.at, c.formats)), c.expected);
    }
}

} // namespace
} // namespace vexlor
