// The log view's rows by frame: the frames found by the worker as the log grows, the rows they
// take, a frame still in the making, and the row of any entry in a log of thousands of frames.

#include "monitor/framed_log.h"

#include "capture/capture_log.h"
#include "capture/capture_stamps.h"
#include "framing/frame_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vexlor {
namespace {

class FramedLogTest : public ::testing::Test {
protected:
    FramedLogTest()
        : framed(
              [this] {
                  return LogView{bytes.data(), length.load()};
              },
              [this] { return stamps.view(); }) {}

    // Appends with the log's own order: the bytes, then the length (release).
    void add(std::uint8_t tag, const std::string &text) {
        const std::int32_t from = length.load() / 2;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t at = static_cast<std::size_t>(length.load()) + 2 * i;
            bytes[at] = tag;
            bytes[at + 1] = static_cast<std::uint8_t>(text[i]);
        }
        micros += 100000;
        stamps.noteAppend(from, micros);
        length.store(length.load() + 2 * static_cast<std::int32_t>(text.size()));
        framed.wake();
    }
    // Waits for the worker to take the log as it stands (generous: a busy machine).
    bool settled() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!framed.caughtUp()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }
    std::vector<FramedLog::Row> rows(std::int64_t first, std::int32_t n) {
        std::vector<FramedLog::Row> out;
        const LogView log{bytes.data(), length.load()};
        framed.rows(first, n, log.entries(), log, stamps.view(), out);
        return out;
    }

    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(1 << 20);
    std::atomic<std::int32_t> length{0};
    CaptureStamps stamps{1 << 16, 16};
    std::int64_t micros = 0;
    FramedLog framed;
};

FrameRule rule(const char *text) {
    return *parseFrameRule(text).rule;
}

TEST_F(FramedLogTest, FramesTakeRowsOfSixteenAndADirectionChangeEndsOne) {
    framed.setRule(rule("length=20"), std::nullopt);
    add(LogIn, std::string(45, 'r'));
    add(LogOut, std::string(5, 't'));
    framed.finishWhenDone();
    ASSERT_TRUE(settled());
    const struct {
        std::int64_t first;
        std::int32_t count;
        std::int32_t offset;
        std::int32_t frameCount;
        bool received;
    } expected[] = {
        {0, 16, 0, 20, true},  {16, 4, 16, 20, true}, // a frame of 20: two rows
        {20, 16, 0, 20, true}, {36, 4, 16, 20, true}, //
        {40, 5, 0, 5, true},                          // cut short by the direction change
        {45, 5, 0, 5, false},                         // closed by the log's end
    };
    EXPECT_EQ(framed.rowCount(50), 6);
    const std::vector<FramedLog::Row> got = rows(0, 7);
    for (std::size_t r = 0; r < std::size(expected); ++r) {
        const auto &e = expected[r];
        EXPECT_EQ(got[r].first, e.first) << r;
        EXPECT_EQ(got[r].count, e.count) << r;
        EXPECT_EQ(got[r].offset, e.offset) << r;
        EXPECT_EQ(got[r].frame.count, e.frameCount) << r;
        EXPECT_EQ(got[r].frame.received(), e.received) << r;
        EXPECT_TRUE(got[r].framed) << r;
    }
    EXPECT_EQ(got[6].count, 0); // past the end
    // Rows that start further down come out the same.
    const std::vector<FramedLog::Row> later = rows(3, 2);
    EXPECT_EQ(later[0].first, 36);
    EXPECT_EQ(later[1].first, 40);
}

TEST_F(FramedLogTest, AFrameInTheMakingShowsUntilItsDelimiterCloses) {
    framed.setRule(rule("delim=0A"), std::nullopt);
    add(LogIn, "$GPGGA,1");
    ASSERT_TRUE(settled());
    std::vector<FramedLog::Row> got = rows(0, 2);
    EXPECT_FALSE(got[0].framed);
    EXPECT_EQ(got[0].count, 8);
    EXPECT_EQ(got[0].frame.startMicros, 100000); // the time of its first entry
    EXPECT_EQ(got[1].count, 0);

    add(LogIn, "23\r\nAB");
    ASSERT_TRUE(settled());
    got = rows(0, 2);
    EXPECT_TRUE(got[0].framed);
    EXPECT_EQ(got[0].frame.count, 12);
    EXPECT_FALSE(got[1].framed); // "AB" waits for its line end
    EXPECT_EQ(got[1].first, 12);
    EXPECT_EQ(got[1].count, 2);
    EXPECT_EQ(framed.rowOfEntry(13, 14), 1);

    // The log emptied: frames from scratch.
    length.store(0);
    framed.restart();
    ASSERT_TRUE(settled());
    EXPECT_EQ(framed.rowCount(0), 0);
    EXPECT_EQ(framed.framesCounted(), 0);
}

// Thousands of frames of lengths 1 to 40 span many blocks of the row table: every entry's row
// must hold it, and the rows add up to those of the frames.
TEST_F(FramedLogTest, EveryEntryIsFoundInTheRowItsFrameGivesIt) {
    framed.setRule(rule("delim=0A"), std::nullopt);
    std::int64_t expectedRows = 0;
    for (int i = 0; i < 3000; ++i) {
        const int size = 1 + (i * 7) % 40;
        add(i % 3 == 0 ? LogOut : LogIn,
            std::string(static_cast<std::size_t>(size - 1), 'x') + "\n");
        expectedRows += (size + 15) / 16;
    }
    framed.finishWhenDone();
    ASSERT_TRUE(settled());
    const std::int64_t entries = length.load() / 2;
    ASSERT_EQ(framed.framesCounted(), 3000);
    EXPECT_EQ(framed.rowCount(entries), expectedRows);
    std::vector<FramedLog::Row> page;
    const LogView log{bytes.data(), length.load()};
    for (std::int64_t entry = 0; entry < entries; entry += 3) {
        const std::int64_t row = framed.rowOfEntry(entry, entries);
        framed.rows(row, 1, entries, log, stamps.view(), page);
        ASSERT_LE(page[0].first, entry) << entry;
        ASSERT_GT(page[0].first + page[0].count, entry) << entry;
    }
}

} // namespace
} // namespace vexlor
