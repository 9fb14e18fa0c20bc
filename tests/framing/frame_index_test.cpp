#include "framing/frame_index.h"

#include "synthetic_log.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace vexlor {

// Frames in failure messages as their fields, not as bytes.
void PrintTo(const Frame &frame, std::ostream *out) {
    *out << "{first " << frame.first << ", count " << frame.count << ", "
         << (frame.received() ? "<<<" : ">>>") << ", start " << frame.startMicros << ", gap "
         << frame.gapMicros << "}";
}

namespace {

using test::SyntheticLog;

constexpr std::uint8_t I = LogIn;
constexpr std::uint8_t O = LogOut;
constexpr std::int64_t None = Frame::kNoTime;

struct Expected {
    std::int32_t first;
    std::int32_t count;
    std::uint8_t direction;
    std::int64_t gap;
};

struct Case {
    const char *name;
    const char *rule;
    std::optional<LineTiming> timing;
    std::function<void(SyntheticLog &)> build;
    std::vector<Expected> frames;
};

FrameRule ruleOf(const char *text) {
    const FrameRuleParse parsed = parseFrameRule(text);
    EXPECT_TRUE(parsed.rule) << text << ": " << parsed.error;
    return parsed.rule.value_or(FrameRule{});
}

std::vector<Frame> framesOf(const FrameView &view) {
    std::vector<Frame> frames;
    for (std::int32_t i = 0; i < view.count(); ++i) {
        frames.push_back(view.frame(i));
    }
    return frames;
}

// 8 data bits, no parity, one stop bit: 10 bits a character.
const LineTiming k9600 = lineTimingOf(9600, 8, Parity::None);
const LineTiming k115200 = lineTimingOf(115200, 8, Parity::None);

const std::vector<Case> &cases() {
    static const std::vector<Case> table = {
        {"chunk: a frame per chunk, a direction change inside a chunk splits it",
         "chunk",
         std::nullopt,
         [](SyntheticLog &log) {
             log.rx(0, {1, 2}).rx(10, {3}).tx(20, {4, 5}).rx(30, {6});
             log.tx(30, {7}); // the same microsecond: the same run, the other direction
         },
         {{0, 2, I, None}, {2, 1, I, 10}, {3, 2, O, 10}, {5, 1, I, 10}, {6, 1, O, 0}}},
        {"gap: quiet at the threshold ends a frame, 1 us less does not",
         "gap=1ms",
         std::nullopt,
         [](SyntheticLog &log) { log.rx(0, {1}).rx(999, {2}).rx(1999, {3}).rx(3000, {4}); },
         {{0, 2, I, None}, {2, 1, I, 1000}, {3, 1, I, 1001}}},
        {"gap: a change of direction inside the gap starts a frame",
         "gap=1ms",
         std::nullopt,
         [](SyntheticLog &log) {
             log.rx(0, {1}).tx(100, {2}).rx(200, {3}).rx(900, {4}).rx(5000, {5});
         },
         {{0, 1, I, None}, {1, 1, O, 100}, {2, 2, I, 100}, {4, 1, I, 4100}}},
        {"gap in characters counts the line's bits: 9600 8E1 is 11 bits, 2 chars = 2292 us",
         "gap=2chars",
         lineTimingOf(9600, 8, Parity::Even),
         [](SyntheticLog &log) {
             // One byte each: 1145 us on the wire; quiet = stamp difference - 1145.
             log.rx(0, {1}).rx(1145 + 2291, {2}).rx(3436 + 1145 + 2292, {3});
         },
         {{0, 2, I, None}, {2, 1, I, 2292}}},
        {"delim: a delimiter across a chunk edge, another at the log's end",
         "delim=0D0A",
         std::nullopt,
         [](SyntheticLog &log) {
             log.rx(0, {'A', 0x0D}).rx(10, {0x0A, 'B'}).rx(20, {0x0D, 0x0A});
         },
         {{0, 3, I, None}, {3, 3, I, 0}}},
        {"delim: bytes of both directions never make a delimiter",
         "delim=0D0A",
         std::nullopt,
         [](SyntheticLog &log) {
             log.rx(0, {0x0D}).tx(10, {0x0A}).tx(20, {0x0D, 0x0A});
         },
         {{0, 1, I, None}, {1, 3, O, 10}}},
        {"delim: a delimiter does not reuse the end of the previous frame",
         "delim=0A0A",
         std::nullopt,
         [](SyntheticLog &log) {
             log.rx(0, {0x0A, 0x0A, 0x0A}).rx(50, {0x0A});
         },
         {{0, 2, I, None}, {2, 2, I, 0}}},
        {"delim: a frame without its delimiter at the end is closed by the end of the log",
         "delim=00",
         std::nullopt,
         [](SyntheticLog &log) {
             log.rx(0, {1, 0, 2}).rx(10, {3});
         },
         {{0, 2, I, None}, {2, 2, I, 0}}},
        {"length: whole frames across chunks, a partial last frame",
         "length=3",
         std::nullopt,
         [](SyntheticLog &log) {
             log.rx(0, {1, 2, 3, 4}).rx(10, {5, 6, 7, 8});
         },
         {{0, 3, I, None}, {3, 3, I, 0}, {6, 2, I, 0}}},
        {"length: a change of direction cuts a frame short",
         "length=3",
         std::nullopt,
         [](SyntheticLog &log) {
             log.rx(0, {1, 2}).tx(10, {3}).rx(20, {4, 5, 6});
         },
         {{0, 2, I, None}, {2, 1, O, 10}, {3, 3, I, 10}}},
        // An 8-byte Modbus frame that the adapter delivered in two reads of 4 (4 characters,
        // 4167 us apart: more than 3.5 characters between the stamps, no quiet on the line),
        // then after 4 characters of silence the next frame in one read.
        {"modbus at 9600: a frame split in two reads is one frame",
         "modbus",
         k9600,
         [](SyntheticLog &log) { log.run(I, 4167, 4).run(I, 8333, 4).run(I, 20833, 8); },
         {{0, 8, I, None}, {8, 8, I, 4167}}},
        {"modbus at 9600: the second half late by less than 3.5 characters still joins",
         "modbus",
         k9600,
         [](SyntheticLog &log) { log.run(I, 4167, 4).run(I, 8333 + 3645, 4).run(I, 30000, 8); },
         {{0, 8, I, None}, {8, 8, I, 9689}}},
        {"modbus at 115200: a frame split in two reads is one frame",
         "modbus",
         k115200,
         [](SyntheticLog &log) { log.run(I, 347, 4).run(I, 694, 4).run(I, 1736, 8); },
         {{0, 8, I, None}, {8, 8, I, 348}}},
        {"entries without times: frames by direction only",
         "chunk",
         std::nullopt,
         [](SyntheticLog &log) {
             log.chunk(I, {1, 2}, std::nullopt).chunk(I, {3}, std::nullopt);
             log.chunk(O, {4}, std::nullopt);
         },
         {{0, 3, I, None}, {3, 1, O, None}}},
        {"entries without times, then a capture that went on with times",
         "chunk",
         std::nullopt,
         [](SyntheticLog &log) {
             log.chunk(I, {1, 2}, std::nullopt).rx(500, {3}).rx(600, {4});
         },
         {{0, 2, I, None}, {2, 1, I, None}, {3, 1, I, 100}}},
    };
    return table;
}

TEST(FrameIndex, CutsTheLogAsTheRuleSays) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        SyntheticLog log;
        c.build(log);
        FrameIndex index(ruleOf(c.rule), c.timing);
        ASSERT_TRUE(index.finish(log.view(), log.stamps()));
        const std::vector<Frame> frames = framesOf(index.view());
        ASSERT_EQ(frames.size(), c.frames.size());
        std::int32_t next = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_EQ(frames[i].first, c.frames[i].first);
            EXPECT_EQ(frames[i].count, c.frames[i].count);
            EXPECT_EQ(frames[i].direction, c.frames[i].direction);
            EXPECT_EQ(frames[i].gapMicros, c.frames[i].gap);
            // Frames tile the log; each starts at the time of its first entry.
            EXPECT_EQ(frames[i].first, next);
            next = frames[i].end();
            EXPECT_EQ(frames[i].startMicros,
                      log.stamps().microsOf(frames[i].first).value_or(Frame::kNoTime));
        }
        EXPECT_EQ(next, log.entries());
    }
}

// The same frames whether the log is read whole or as it grew, entry by entry (the stamps read
// after the entries, as a worker reading a live log sees them).
TEST(FrameIndex, GrowingLogGivesTheSameFramesAsAWholeOne) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        SyntheticLog log;
        c.build(log);
        FrameIndex whole(ruleOf(c.rule), c.timing);
        whole.finish(log.view(), log.stamps());

        FrameIndex growing(ruleOf(c.rule), c.timing);
        for (std::int32_t entries = 0; entries <= log.entries(); ++entries) {
            ASSERT_TRUE(growing.update(log.viewOf(entries), log.stamps()));
            const FrameView seen = growing.view();
            // Closed frames are final: each is already the whole index's.
            for (std::int32_t i = 0; i < seen.count(); ++i) {
                ASSERT_LT(i, whole.view().count());
                EXPECT_EQ(seen.frame(i), whole.view().frame(i)) << "at " << entries;
            }
            EXPECT_LE(seen.openFrom(), entries);
        }
        growing.finish(log.view(), log.stamps());
        EXPECT_EQ(framesOf(growing.view()), framesOf(whole.view()));
    }
}

TEST(FrameIndex, TheFrameAtTheEndIsOpenUntilItCannotGrow) {
    struct OpenCase {
        const char *rule;
        std::function<void(SyntheticLog &)> build;
        std::int32_t closedBeforeFinish;
    };
    const OpenCase table[] = {
        // The last read may still grow within its microsecond, which shortens the quiet time
        // before it: not even the frame before it is known to be closed.
        {"gap=1ms", [](SyntheticLog &log) { log.rx(0, {1}).rx(5000, {2}); }, 0},
        // A later read may still continue the frame.
        {"chunk", [](SyntheticLog &log) { log.rx(0, {1}).rx(10, {2}); }, 1},
        {"length=2",
         [](SyntheticLog &log) {
             log.rx(0, {1, 2, 3});
         },
         1},
        {"delim=0A",
         [](SyntheticLog &log) {
             log.rx(0, {1, 0x0A, 2});
         },
         1},
        // Complete by its own bytes: final at once.
        {"delim=0A",
         [](SyntheticLog &log) {
             log.rx(0, {1, 0x0A});
         },
         1},
        {"length=2",
         [](SyntheticLog &log) {
             log.rx(0, {1, 2});
         },
         1},
    };
    for (const OpenCase &c : table) {
        SCOPED_TRACE(c.rule);
        SyntheticLog log;
        c.build(log);
        FrameIndex index(ruleOf(c.rule));
        index.update(log.view(), log.stamps());
        EXPECT_EQ(index.view().count(), c.closedBeforeFinish);
        index.finish(log.view(), log.stamps());
        EXPECT_EQ(index.view().openFrom(), log.entries());
    }
}

TEST(FrameIndex, FrameOfFindsTheFrameThatHoldsAnEntry) {
    SyntheticLog log;
    log.rx(0, {1, 2, 3}).tx(10, {4}).rx(20, {5, 6});
    FrameIndex index(ruleOf("chunk"));
    index.finish(log.view(), log.stamps());
    const FrameView view = index.view();
    const std::pair<std::int32_t, std::optional<std::int32_t>> table[] = {
        {0, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 2}, {6, std::nullopt}, {-1, std::nullopt}};
    for (const auto &[entry, frame] : table) {
        EXPECT_EQ(view.frameOf(entry), frame) << entry;
    }
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(LoggedFrameBytes(log.view(), view.frame(2)).appendTo(bytes),
              (std::vector<std::uint8_t>{5, 6}));
}

// A worker indexes a live log while the capture appends to it; a reader looks at the frames
// meanwhile. At the end the frames are those of the finished log read whole.
TEST(FrameIndex, WorkerIndexesALiveLogWhileItGrows) {
    CaptureLog live(kLogStep * 8);
    FrameIndex index(ruleOf("delim=0A"));
    std::atomic<bool> done{false};
    std::thread worker([&] {
        while (!done.load(std::memory_order_acquire)) {
            const LogView view = live.view();
            index.update(view, live.stamps());
        }
    });
    std::thread reader([&] {
        while (!done.load(std::memory_order_acquire)) {
            const FrameView frames = index.view();
            const LogView log = live.view();
            for (std::int32_t i = 0; i < frames.count(); ++i) {
                const Frame frame = frames.frame(i);
                ASSERT_LE(frame.end(), log.entries());
                // Closed by its delimiter or by the other direction that came next.
                const bool delimited = log.data[2 * frame.end() - 1] == 0x0A;
                ASSERT_TRUE(delimited || log.data[2 * frame.end()] != frame.direction) << i;
            }
        }
    });
    const std::uint8_t line[] = {'O', 'K', 0x0D, 0x0A};
    for (int i = 0; i < 20000; ++i) {
        live.append(i % 3 == 0 ? LogOut : LogIn, line, i % 2 == 0 ? 4 : 2);
        if (i % 2 == 1) {
            live.append(LogIn, line + 2, 2); // the other half, in a read of its own
        }
    }
    done.store(true, std::memory_order_release);
    worker.join();
    reader.join();
    index.finish(live.view(), live.stamps());

    FrameIndex whole(ruleOf("delim=0A"));
    whole.finish(live.view(), live.stamps());
    EXPECT_EQ(framesOf(index.view()), framesOf(whole.view()));
    EXPECT_GE(whole.view().count(), 20000);
}

} // namespace
} // namespace vexlor
