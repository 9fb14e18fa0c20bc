/*
 * Checks how a stretch of the capture log becomes two lines of text of equal length, one for
 * received and one for transmitted bytes. The log is a flat array of pairs, a tag and then a byte,
 * and a byte shown in one line leaves blanks in the other. Fixed examples pin down the format, and
 * referenceRow rebuilds rows cell by cell for comparison over every byte value and over random
 * stretches. The last test covers the overload that writes into the caller's strings.
 */
#include "convert/format_row.h"

#include "capture/capture_log.h"
#include "convert/number_convert.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using Log = std::vector<std::uint8_t>;

// The row built the slow, literal way: one formatted cell after another, appended to growing
// strings. FormatRow must give exactly this for every input.
FormattedRow referenceRow(const Log &log, std::int64_t start, std::int64_t end, std::int32_t n,
                          CellFormat format, bool showAscii) {
    // Width of a cell without the blank after it: two hex digits, three decimal or eight binary
    // ones.
    const int w = format == CellFormat::Hex ? 2 : format == CellFormat::Dec ? 3 : 8;
    const std::string blank(static_cast<std::size_t>(w), ' ');
    auto cellText = [&](std::uint8_t b) {
        char text[16];
        if (format == CellFormat::Hex) {
            std::snprintf(text, sizeof text, "%02X", b);
            return std::string(text);
        }
        if (format == CellFormat::Dec) {
            // The precision of 3 pads with zeros, so 7 becomes 007.
            std::snprintf(text, sizeof text, "%.03d", b);
            return std::string(text);
        }
        // Eight zeros in front and a cut to the last eight give a full cell for any length of the
        // digits: 101 would become 00000101.
        const std::string digits = "00000000" + IntToBin(b);
        return digits.substr(digits.size() - 8);
    };
    FormattedRow row;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int64_t i = start + k;
        // Must be tested before the log is read, since a position before the log or at its end has
        // no entry. Such positions still take up blank cells in both lines, which keeps the
        // columns aligned.
        if (i >= end || i < 0) {
            row.received += blank + " ";
            row.transmitted += blank + " ";
        } else if (log[2 * i] == LogIn) {
            row.received += cellText(log[2 * i + 1]) + " ";
            row.transmitted += blank + " ";
        } else {
            row.transmitted += cellText(log[2 * i + 1]) + " ";
            row.received += blank + " ";
        }
    }
    // The characters follow after all cells, one column for each position, again with a blank in
    // the other line.
    for (std::int32_t k = 0; showAscii && k < n; ++k) {
        const std::int64_t i = start + k;
        if (i >= end || i < 0) {
            row.received += ' ';
            row.transmitted += ' ';
            continue;
        }
        const std::uint8_t b = log[2 * i + 1];
        // Only bytes below 32 are replaced; 127 and above go into the text unchanged.
        const char ch = b < 32 ? '.' : static_cast<char>(b);
        (log[2 * i] == LogIn ? row.received : row.transmitted) += ch;
        (log[2 * i] == LogIn ? row.transmitted : row.received) += ' ';
    }
    // Moves on by the positions shown but not past the end: start 8, end 9 and n 3 give 9. A start
    // at or beyond the end is returned as it is.
    row.next = start < end ? start + std::min<std::int64_t>(n, end - start) : start;
    return row;
}

// Lays the pairs out as the log stores them, so entry i has its tag at 2 * i and its byte at 2 * i
// + 1.
Log entries(std::initializer_list<std::pair<int, int>> list) {
    Log log;
    for (const auto &[tag, byte] : list) {
        log.push_back(static_cast<std::uint8_t>(tag));
        log.push_back(static_cast<std::uint8_t>(byte));
    }
    return log;
}

TEST(FormatRow, WorkedExampleOfFourPositionsWithThreeEntries) {
    const Log log = entries({{LogIn, 65}, {LogIn, 66}, {LogOut, 13}});
    // Four hex cells of three columns and four characters make 16 columns. The fourth position has
    // no entry and is blank in both parts.
    const FormattedRow row = FormatRow(log.data(), 0, 3, 4, CellFormat::Hex, true);
    EXPECT_EQ(row.received, "41 42       AB  ");
    EXPECT_EQ(row.transmitted, "      0D      . ");
    EXPECT_EQ(row.next, 3);
}

TEST(FormatRow, RowsOfKnownText) {
    // The last two entries carry the tags 7 and 0, to show where a tag other than LogIn ends up.
    const Log log = entries({{LogIn, 0},
                             {LogOut, 255},
                             {LogIn, 31},
                             {LogIn, 32},
                             {LogOut, 127},
                             {LogOut, 128},
                             {LogIn, 1},
                             {7, 'x'},
                             {0, 'y'}});
    struct Case {
        const char *what;
        std::int64_t start, end;
        std::int32_t n;
        CellFormat format;
        bool showAscii;
        std::string received, transmitted;
        std::int64_t next;
    };
    const Case cases[] = {
        {"hex, both directions, no characters", 0, 9, 3, CellFormat::Hex, false, "00    1F ",
         "   FF    ", 3},
        {"decimal with characters: 31 is a full stop, 32 a space", 2, 9, 3, CellFormat::Dec, true,
         "031 032     .  ", "        127   \x7F", 5},
        {"binary, high byte as itself", 5, 9, 2, CellFormat::Bin, true, "         00000001  .",
         "10000000          \x80 ", 7},
        {"tags other than LogIn go to the transmitted line", 7, 9, 2, CellFormat::Hex, true,
         "        ", "78 79 xy", 9},
        {"short last row is padded with blanks", 8, 9, 3, CellFormat::Hex, true, "            ",
         "79       y  ", 9},
        {"start at end: blanks only, next unchanged", 9, 9, 2, CellFormat::Dec, true, "          ",
         "          ", 9},
        {"start beyond end", 12, 9, 2, CellFormat::Bin, false, std::string(18, ' '),
         std::string(18, ' '), 12},
        {"end taken from the caller, not from the storage", 0, 1, 2, CellFormat::Hex, false,
         "00    ", "      ", 1},
        {"N = 0", 3, 9, 0, CellFormat::Hex, true, "", "", 3},
    };
    for (const Case &c : cases) {
        // The end is passed separately from the storage, so a case can stop before the last entry,
        // as the one with end 1 does.
        const FormattedRow row = FormatRow(log.data(), c.start, c.end, c.n, c.format, c.showAscii);
        EXPECT_EQ(row.received, c.received) << c.what;
        EXPECT_EQ(row.transmitted, c.transmitted) << c.what;
        EXPECT_EQ(row.next, c.next) << c.what;
    }
}

TEST(FormatRow, EveryByteValueInEveryFormat) {
    Log log;
    for (int b = 0; b < 256; ++b) {
        log.push_back(LogIn);
        log.push_back(static_cast<std::uint8_t>(b));
    }
    for (const CellFormat format : {CellFormat::Hex, CellFormat::Dec, CellFormat::Bin}) {
        const FormattedRow row = FormatRow(log.data(), 0, 256, 256, format, true);
        const FormattedRow expected = referenceRow(log, 0, 256, 256, format, true);
        EXPECT_EQ(row.received, expected.received);
        // All entries are LogIn, so the other line has to be blank over the same length.
        EXPECT_EQ(row.transmitted, std::string(row.received.size(), ' '));
    }
    // Spot checks of the reference itself against the cell texts named for bytes.
    const FormattedRow bin = FormatRow(log.data(), 128, 256, 1, CellFormat::Bin, false);
    EXPECT_EQ(bin.received, "10000000 ");
    const FormattedRow dec = FormatRow(log.data(), 7, 256, 1, CellFormat::Dec, false);
    EXPECT_EQ(dec.received, "007 ");
    const FormattedRow hex = FormatRow(log.data(), 10, 256, 1, CellFormat::Hex, false);
    EXPECT_EQ(hex.received, "0A ");
}

TEST(FormatRow, MatchesTheLiteralConstructionOnRandomStretches) {
    // The fixed seed gives the same log and the same rounds on every run, so a failure can be
    // repeated.
    std::mt19937 random(20240611);
    Log log(2 * 500);
    for (std::size_t i = 0; i < log.size(); i += 2) {
        const unsigned pick = random() % 10;
        // About half the entries are received and four in ten transmitted; the rest get a random
        // tag.
        log[i] = pick < 5 ? LogIn : pick < 9 ? LogOut : static_cast<std::uint8_t>(random());
        log[i + 1] = static_cast<std::uint8_t>(random());
    }
    std::string received, transmitted; // reused, as a paint loop does
    for (int round = 0; round < 2000; ++round) {
        const std::int64_t end = random() % 501;
        // Runs from -10 to 509, so rows also begin before the log and beyond its end.
        const std::int64_t start = static_cast<std::int64_t>(random() % 520) - 10;
        const auto n = static_cast<std::int32_t>(random() % 40);
        // Gives 1, 2 or 3, so the enumerators must keep these values for the rounds to cover the
        // three formats.
        const auto format = static_cast<CellFormat>(1 + random() % 3);
        const bool showAscii = random() % 2 == 0;
        const FormattedRow expected = referenceRow(log, start, end, n, format, showAscii);
        const std::int64_t next =
            FormatRow(log.data(), start, end, n, format, showAscii, received, transmitted);
        ASSERT_EQ(received, expected.received)
            << start << ' ' << end << ' ' << n << ' ' << static_cast<int>(format);
        ASSERT_EQ(transmitted, expected.transmitted);
        ASSERT_EQ(next, expected.next);
        // Both lines have the length that rowLength promises for these settings, whatever the log
        // holds.
        ASSERT_EQ(static_cast<std::int64_t>(received.size()), rowLength(n, format, showAscii));
        for (std::size_t c = 0; c < received.size(); ++c) {
            // A column may carry text in one direction at most, so the two lines could be drawn
            // over each other.
            ASSERT_TRUE(received[c] == ' ' || transmitted[c] == ' ') << "column " << c;
        }
    }
}

TEST(FormatRow, ReusedStringsKeepTheirStorage) {
    const Log log = entries({{LogIn, 1}, {LogOut, 2}});
    std::string received, transmitted;
    // The longer row comes first: 16 * 9 + 16 = 160 characters, against 16 * 3 = 48 in the second
    // call. The second fits into the storage already there, so the addresses must not change.
    FormatRow(log.data(), 0, 2, 16, CellFormat::Bin, true, received, transmitted);
    const char *receivedStorage = received.data();
    const char *transmittedStorage = transmitted.data();
    FormatRow(log.data(), 1, 2, 16, CellFormat::Hex, false, received, transmitted);
    EXPECT_EQ(received.data(), receivedStorage);
    EXPECT_EQ(transmitted.data(), transmittedStorage);
    // Starts at entry 1, a transmitted 2, and shows that the old text was replaced and not just
    // kept.
    EXPECT_EQ(transmitted.substr(0, 3), "02 ");
}

} // namespace
} // namespace vexlor
