/*
 * Splits frames into rows of 16 entries and checks the rows as numbers and as printed text. The
 * first test builds frames by hand and needs no log. The second runs a synthetic log through a
 * frame index, then takes the frames, their rows and the row text in that order, for three cell
 * formats and both time columns. It ends with two exact lines, one with relative time and one with
 * absolute time.
 */
#include "framing/frame_rows.h"

#include "framing/frame_export.h"
#include "synthetic_log.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using test::SyntheticLog;

// The counts sit on both sides of a row's end: 16 entries still fill one row, 17 need a second row
// with a single entry. The frame starts at entry 100 and not 0, so a row's first entry must
// include the frame's start: with 40 entries the rows begin at 100, 116 and 132.
TEST(FrameRows, LongFramesWrapOntoContinuationRows) {
    struct Case {
        std::int32_t count;
        std::vector<std::int32_t> rowCounts; // entries of each row
    };
    const Case table[] = {
        {1, {1}}, {15, {15}}, {16, {16}}, {17, {16, 1}}, {32, {16, 16}}, {40, {16, 16, 8}},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.count);
        const Frame frame{100, c.count, LogIn, 0, 0};
        ASSERT_EQ(rowsOfFrame(frame), static_cast<std::int32_t>(c.rowCounts.size()));
        for (std::int32_t r = 0; r < rowsOfFrame(frame); ++r) {
            const FrameRow row = frameRow(frame, r);
            EXPECT_EQ(row.first, 100 + 16 * r);
            EXPECT_EQ(row.count, c.rowCounts[static_cast<std::size_t>(r)]);
            EXPECT_EQ(row.continuation(), r > 0);
        }
    }
}

// Every row, first or continuation, puts its cells at the same column whatever the cell
// format and the time column, so the cells of a frame line up under each other.
TEST(FrameRows, CellsStartAtTheSameColumnInEveryRow) {
    SyntheticLog log;
    log.run(LogOut, 12'345'678, 20).run(LogIn, 100'000'000, 3);
    // By the chunk rule each run becomes a frame: 20 entries give two rows, 3 give one, so a
    // continuation row is among those checked.
    FrameIndex index(*parseFrameRule("chunk").rule);
    index.finish(log.view(), log.stamps());
    const FrameView frames = index.view();
    ASSERT_EQ(frames.count(), 2);
    for (const CellFormat format : {CellFormat::Hex, CellFormat::Dec, CellFormat::Bin}) {
        for (const bool absolute : {false, true}) {
            const FrameRowLook look{format, true, absolute, SyntheticLog::kOrigin, 3600};
            const std::size_t prefix = frameRowPrefixWidth(look);
            std::string received;
            std::string transmitted;
            for (std::int32_t f = 0; f < frames.count(); ++f) {
                for (std::int32_t r = 0; r < rowsOfFrame(frames.frame(f)); ++r) {
                    std::string text;
                    formatFrameRow(log.view(), frames.frame(f), frameRow(frames.frame(f), r), look,
                                   text, received, transmitted);
                    const FrameRow row = frameRow(frames.frame(f), r);
                    // Stops before the indexing below when the row has no text after the prefix.
                    ASSERT_GT(text.size(), prefix) << text;
                    EXPECT_EQ(text[prefix - 1], ' ') << text;
                    EXPECT_NE(text[prefix], ' ') << text;
                    // The row's first byte is entry row.first: byte value row.offset here.
                    const int width = cellWidth(format);
                    const std::string cell = text.substr(prefix, static_cast<std::size_t>(width));
                    // stoul skips leading blanks, so it is the two checks above that pin the
                    // column. The second row of the 20 byte frame has offset 16 and must read 10
                    // in hex.
                    const unsigned value =
                        static_cast<unsigned>(std::stoul(cell, nullptr,
                                                         format == CellFormat::Hex   ? 16
                                                         : format == CellFormat::Dec ? 10
                                                                                     : 2));
                    EXPECT_EQ(value, static_cast<unsigned>(row.offset)) << text;
                }
            }
        }
    }
    // The times: relative, and absolute in the given zone (1 h east of UTC).
    const FrameRowLook relative{CellFormat::Hex, false, false, SyntheticLog::kOrigin, 0};
    const FrameRowLook absolute{CellFormat::Hex, false, true, SyntheticLog::kOrigin, 3600};
    std::string text;
    std::string received;
    std::string transmitted;
    formatFrameRow(log.view(), frames.frame(1), frameRow(frames.frame(1), 0), relative, text,
                   received, transmitted);
    // Trailing blanks are cut so that padding after the last cell does not matter. The gap is
    // 100.000000 s less 12.345678 s, shown as 87654.322 ms.
    EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1),
              "+00:01:40.000000  87654.322 <<<      3 00 01 02");
    text.clear();
    formatFrameRow(log.view(), frames.frame(1), frameRow(frames.frame(1), 0), absolute, text,
                   received, transmitted);
    EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1),
              "2024-06-11 13:07:13.000000  87654.322 <<<      3 00 01 02");
}

} // namespace
} // namespace vexlor
