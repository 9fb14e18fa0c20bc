// A user-defined format with a length field and no end bytes comes with its own framing: the
// frames lie where the field says, whatever chunks the bytes came in, the same as findUserFrame
// finds them in the whole buffer; garbage between frames is a frame of its own, and a frame the
// decoder then judges.

#include "decode/capture_decoding.h"
#include "decode/decoder_choice.h"
#include "decode/user_frame.h"
#include "decode_test_util.h"
#include "framing/frame_index.h"
#include "framing/synthetic_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using test::Bytes;
using test::hexToBytes;

UserFrameFormat formatOf(const char *line) {
    const UserFrameParse parsed = parseUserFrame(line);
    EXPECT_TRUE(parsed.format) << line << ": " << parsed.error;
    return parsed.format.value_or(UserFrameFormat{});
}

// The log's bytes of one direction, cut into chunks of chunkSize (0: one chunk), a millisecond
// apart.
struct Built {
    std::vector<std::uint8_t> log;
    CaptureStamps stamps{1 << 12, 16};
    LogView view() const { return LogView{log.data(), static_cast<std::int32_t>(log.size())}; }
};

void build(Built &b, const Bytes &bytes, std::size_t chunkSize) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 0 || (chunkSize > 0 && i % chunkSize == 0)) {
            b.stamps.noteAppend(static_cast<std::int32_t>(i), static_cast<std::int64_t>(i) * 1000);
        }
        b.log.push_back(LogIn);
        b.log.push_back(bytes[i]);
    }
}

struct Piece {
    std::int32_t first;
    std::int32_t count;
    bool operator==(const Piece &) const = default;
};

std::vector<Piece> framesOf(const FrameRule &rule, const Bytes &bytes, std::size_t chunkSize) {
    Built b;
    build(b, bytes, chunkSize);
    FrameIndex index(rule);
    // Fed as it grew: one update per chunk, then the end.
    const std::size_t step = chunkSize == 0 ? bytes.size() : chunkSize;
    for (std::size_t end = step; end < bytes.size(); end += step) {
        index.update(LogView{b.log.data(), static_cast<std::int32_t>(2 * end)}, b.stamps.view());
    }
    index.finish(b.view(), b.stamps.view());
    std::vector<Piece> pieces;
    const FrameView view = index.view();
    for (std::int32_t i = 0; i < view.count(); ++i) {
        pieces.push_back({view.frame(i).first, view.frame(i).count});
    }
    return pieces;
}

// What findUserFrame says of the whole buffer, as frames: the bytes it skips (cut at the
// format's largest length), then the frame.
std::vector<Piece> extentsOf(const UserFrameFormat &format, const Bytes &bytes) {
    std::vector<Piece> pieces;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const FrameExtent e =
            findUserFrame(format, std::span<const std::uint8_t>(bytes).subspan(at));
        for (std::size_t skipped = 0; skipped < e.skip;) {
            const std::size_t piece = std::min(e.skip - skipped, format.maxLength);
            pieces.push_back(
                {static_cast<std::int32_t>(at + skipped), static_cast<std::int32_t>(piece)});
            skipped += piece;
        }
        at += e.skip;
        if (e.length > 0) {
            pieces.push_back({static_cast<std::int32_t>(at), static_cast<std::int32_t>(e.length)});
        }
        at += e.length;
        if (!e.complete) {
            break;
        }
    }
    return pieces;
}

const char *const kSensor =
    "sensor: start=AA 55; length=at 2 size 1 big counts payload; checksum=xor-8 over 2..-2 at -1";

TEST(UserFrameFraming, AFormatWithALengthFieldAndNoEndBytesIsFramedByItsField) {
    const UserFrameFormat sensor = formatOf(kSensor);
    const FrameRule rule = defaultFrameRule(DecoderChoice{sensor.name, sensor});
    ASSERT_EQ(rule.kind, FrameRuleKind::LengthField);
    EXPECT_EQ(frameRuleText(rule), "field=2:1:be:payload:tail=1:max=4096:start=AA55");
    // A format with end bytes still ends its frames there; one with neither has the chunks.
    EXPECT_EQ(
        defaultFrameRule(DecoderChoice{"p", formatOf("p: end=0D 0A; length=at 0 size 1")}).kind,
        FrameRuleKind::Delimiter);
    EXPECT_EQ(defaultFrameRule(DecoderChoice{"q", formatOf("q: start=AA")}).kind,
              FrameRuleKind::Chunk);

    struct Case {
        const char *name;
        const char *format;
        const char *bytes;
        std::vector<Piece> frames;
    };
    const Case table[] = {
        {"two frames back to back", kSensor, "AA 55 02 10 20 30 AA 55 00 00", {{0, 6}, {6, 4}}},
        {"garbage before and between frames is a frame of its own",
         kSensor,
         "01 02 AA 55 01 07 06 FF AA 55 00 00",
         {{0, 2}, {2, 5}, {7, 1}, {8, 4}}},
        {"start bytes whose length is impossible are garbage; the search goes on after them",
         "s: start=AA; length=at 1 size 1 big counts frame; max=8",
         "AA 40 AA 03 01 AA 02",
         {{0, 2}, {2, 3}, {5, 2}}},
        {"a little-endian field that counts the frame, with an adjust",
         "t: length=at 0 size 2 little counts frame adjust 2; max=64",
         "02 00 AA BB 01 00 CC",
         {{0, 4}, {4, 3}}},
        {"an absurd length without start bytes skips one byte at a time",
         "u: length=at 0 size 1 big counts after-field; max=4",
         "FF 01 09 00",
         {{0, 1}, {1, 2}, {3, 1}}},
        {"a frame cut by the log's end is what there is", kSensor, "AA 55 05 01 02", {{0, 5}}},
        {"garbage is cut at the largest length",
         "v: start=AA; length=at 1 size 1 big counts frame; max=3",
         "01 02 03 04 05 AA 02",
         {{0, 3}, {3, 2}, {5, 2}}},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        const UserFrameFormat format = formatOf(c.format);
        const FrameRule framing = lengthFieldRule(format);
        const Bytes bytes = hexToBytes(c.bytes);
        // However the reads cut the bytes, the frames are the same.
        for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            EXPECT_EQ(framesOf(framing, bytes, chunk), c.frames) << "chunks of " << chunk;
        }
        // And they are where findUserFrame finds them in the whole buffer.
        EXPECT_EQ(extentsOf(format, bytes), c.frames);
    }
}

TEST(UserFrameFraming, EveryFrameTheFieldFindsGetsItsVerdict) {
    const UserFrameFormat sensor = formatOf(kSensor);
    // A good frame, garbage, a frame with a bad checksum, a good one.
    const Bytes bytes = hexToBytes("AA 55 02 10 20 32 "
                                   "01 02 "
                                   "AA 55 01 07 00 "
                                   "AA 55 00 00");
    Built b;
    build(b, bytes, 4);
    FrameIndex index(defaultFrameRule(DecoderChoice{sensor.name, sensor}));
    index.finish(b.view(), b.stamps.view());
    CaptureDecoding decoding(makeChosenDecoder(DecoderChoice{sensor.name, sensor}));
    decoding.update(b.view(), index.view());
    ASSERT_EQ(decoding.checked(), 4);
    const Verdict want[] = {Verdict::Ok, Verdict::Malformed, Verdict::BadChecksum, Verdict::Ok};
    for (std::int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(decoding.check(i).verdict, want[i]) << i << ": " << decoding.check(i).problem;
    }
}

TEST(UserFrameFraming, ADirectionChangeEndsTheFrameAndTheGarbage) {
    const UserFrameFormat sensor = formatOf(kSensor);
    test::SyntheticLog log;
    log.rx(0, {0x01, 0xAA, 0x55, 0x02}).tx(1000, {0xAA, 0x55, 0x00, 0x00}).rx(2000, {0x09});
    FrameIndex index(lengthFieldRule(sensor));
    index.finish(log.view(), log.stamps());
    const FrameView view = index.view();
    std::vector<Piece> pieces;
    for (std::int32_t i = 0; i < view.count(); ++i) {
        pieces.push_back({view.frame(i).first, view.frame(i).count});
    }
    EXPECT_EQ(pieces, (std::vector<Piece>{{0, 1}, {1, 3}, {4, 4}, {8, 1}}));
    EXPECT_FALSE(view.frame(1).received() == view.frame(2).received());
}

} // namespace
} // namespace vexlor
