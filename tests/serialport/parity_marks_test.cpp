// Undoing the line discipline's marks of damaged bytes: every data byte comes out unchanged,
// damaged ones are reported where they stand, and a mark cut by a read's end is completed.

#include "serialport/parity_marks.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Case {
    const char *name;
    std::vector<Bytes> reads;        // what successive reads returned
    Bytes data;                      // all the data, in order
    std::vector<LineReport> reports; // offsets in data (the reads' outputs joined)
};

TEST(ParityMarks, DecodesMarksWhereverTheReadsEnd) {
    const Case cases[] = {
        {"plain bytes", {{'a', 'b', 0x00}}, {'a', 'b', 0x00}, {}},
        {"escaped 0xFF", {{0xFF, 0xFF, 'x'}}, {0xFF, 'x'}, {}},
        {"damaged byte",
         {{'a', 0xFF, 0x00, 'x', 'b'}},
         {'a', 'x', 'b'},
         {{LineEventKind::Parity, 1}}},
        {"damaged 0xFF", {{0xFF, 0x00, 0xFF}}, {0xFF}, {{LineEventKind::Parity, 0}}},
        {"break", {{'a', 0xFF, 0x00, 0x00}}, {'a', 0x00}, {{LineEventKind::Break, 1}}},
        {"0xFF at a read's end", {{'a', 0xFF}, {0xFF, 'b'}}, {'a', 0xFF, 'b'}, {}},
        {"mark split after its 0x00", {{0xFF, 0x00}, {'x'}}, {'x'}, {{LineEventKind::Parity, 0}}},
        {"mark split after its 0xFF",
         {{'a', 0xFF}, {0x00, 'x', 'b'}},
         {'a', 'x', 'b'},
         {{LineEventKind::Parity, 1}}},
        {"mark over three reads", {{0xFF}, {0x00}, {0x00}}, {0x00}, {{LineEventKind::Break, 0}}},
        {"escapes back to back", {{0xFF, 0xFF, 0xFF, 0xFF}}, {0xFF, 0xFF}, {}},
        {"0xFF before other data", {{0xFF, 'q'}}, {0xFF, 'q'}, {}},
        {"two marks",
         {{0xFF, 0x00, 'x', 0xFF, 0x00, 0x00}},
         {'x', 0x00},
         {{LineEventKind::Parity, 0}, {LineEventKind::Break, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ParityMarkDecoder decoder;
        Bytes data;
        std::vector<LineReport> reports;
        for (const Bytes &read : c.reads) {
            // Each read's reports count from the start of what that read gave.
            const int before = static_cast<int>(data.size());
            Bytes out;
            std::vector<LineReport> got;
            decoder.feed(read, out, got);
            for (LineReport &r : got) {
                ASSERT_LT(r.offset, static_cast<int>(out.size()));
                r.offset += before;
                reports.push_back(r);
            }
            data.insert(data.end(), out.begin(), out.end());
        }
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(decoder.held(), 0);
    }
}

TEST(ParityMarks, HeldCountsTheBytesOfAnUnfinishedMark) {
    ParityMarkDecoder decoder;
    Bytes out;
    std::vector<LineReport> reports;
    decoder.feed(Bytes{'a', 0xFF}, out, reports);
    EXPECT_EQ(decoder.held(), 1);
    decoder.feed(Bytes{0x00}, out, reports);
    EXPECT_EQ(decoder.held(), 2);
    EXPECT_EQ(out, (Bytes{'a'}));
    decoder.reset();
    decoder.feed(Bytes{'b'}, out, reports);
    EXPECT_EQ(out, (Bytes{'a', 'b'}));
    EXPECT_TRUE(reports.empty());
}

// The counters name what the marks cannot: parity before framing, a counted break as a break,
// an uncounted marked 0x00 as damage, and credit left over for marks read later.
TEST(ParityMarks, TheDriversCountersNameTheDamage) {
    using K = LineEventKind;
    struct NameCase {
        const char *name;
        std::vector<K> marks;
        DamageCredit credit;
        std::vector<K> named;
        DamageCredit left;
    };
    const NameCase cases[] = {
        {"no counters: as marked", {K::Parity, K::Break}, {}, {K::Parity, K::Break}, {}},
        {"framing only", {K::Parity}, {0, 1, 0}, {K::Framing}, {}},
        {"parity first, then framing",
         {K::Parity, K::Parity},
         {1, 1, 0},
         {K::Parity, K::Framing},
         {}},
        {"a counted break", {K::Break}, {0, 1, 1}, {K::Break}, {0, 1, 0}},
        {"a damaged 0x00, not a break", {K::Break}, {0, 1, 0}, {K::Framing}, {}},
        {"credit kept for a later mark", {K::Parity}, {2, 0, 0}, {K::Parity}, {1, 0, 0}},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LineReport> reports;
        for (const K kind : c.marks) {
            reports.push_back({kind, static_cast<int>(reports.size())});
        }
        DamageCredit credit = c.credit;
        nameDamage(reports, credit);
        std::vector<K> named;
        for (const LineReport &r : reports) {
            named.push_back(r.kind);
        }
        EXPECT_EQ(named, c.named);
        EXPECT_EQ(credit, c.left);
    }
}

// The reads of a marked input into a caller's room: whatever the room, every byte comes out in
// order and once, a damaged byte's report lands on it, and a 0xFF held from one read that turns
// out to be data is carried when it does not fit.
TEST(ParityMarks, MarkedReadsFillTheRoomAndCarryWhatDoesNotFit) {
    struct ReadCase {
        const char *name;
        std::vector<Bytes> reads; // what the device gives, read by read
        int room;
        Bytes data;
        std::vector<LineReport> reports; // offsets in data
    };
    const ReadCase cases[] = {
        {"whole",
         {{'a', 0xFF, 0xFF, 0xFF, 0x00, 'x'}},
         64,
         {'a', 0xFF, 'x'},
         {{LineEventKind::Parity, 2}}},
        {"a held 0xFF then other data", {{'a', 0xFF}, {'q', 'r'}}, 64, {'a', 0xFF, 'q', 'r'}, {}},
        {"room for one byte", {{0xFF}, {'q'}, {'r'}}, 1, {0xFF, 'q', 'r'}, {}},
        {"room for two, a mark split",
         {{'a', 0xFF}, {0x00, 'x'}},
         2,
         {'a', 'x'},
         {{LineEventKind::Parity, 1}}},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        MarkedInput input;
        Bytes data;
        std::vector<LineReport> reports;
        std::size_t next = 0;
        for (int guard = 0; guard < 100 && (next < c.reads.size() || input.carrying()); ++guard) {
            std::vector<std::uint8_t> out(static_cast<std::size_t>(c.room));
            int n = 0;
            std::vector<LineReport> got;
            if (input.carrying()) {
                n = input.takeCarried(out.data(), c.room);
            } else {
                // The device gives no more than the room it is asked for.
                const Bytes &read = c.reads[next++];
                ASSERT_LE(static_cast<int>(read.size()), input.rawRoom(c.room) + 1);
                n = input.take(read, out.data(), c.room, got);
            }
            ASSERT_LE(n, c.room);
            for (LineReport r : got) {
                r.offset += static_cast<int>(data.size());
                reports.push_back(r);
            }
            data.insert(data.end(), out.begin(), out.begin() + n);
        }
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(reports, c.reports);
    }
}

} // namespace
} // namespace vexlor
