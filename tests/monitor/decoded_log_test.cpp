// DecodedLog over a log that grows: frames checked in several updates, a request flagged
// unanswered one update after it was checked, and the bad frames found in order either way.

#include "monitor/decoded_log.h"

#include "capture/capture_stamps.h"
#include "decode/decode_test_util.h"
#include "framing/frame_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vexlor {
namespace {

using test::Bytes;
using test::rtu;

constexpr std::int64_t ms = 1000;

// A log of Modbus RTU frames at chosen times (a stamp per frame), framed by chunk.
class GrowingCapture {
public:
    void add(std::int64_t micros, bool transmitted, const Bytes &bytes) {
        stamps_.noteAppend(static_cast<std::int32_t>(log_.size() / 2), micros);
        for (const std::uint8_t byte : bytes) {
            log_.push_back(transmitted ? LogOut : LogIn);
            log_.push_back(byte);
        }
    }
    LogView view() const { return LogView{log_.data(), static_cast<std::int32_t>(log_.size())}; }
    StampView stamps() const { return stamps_.view(); }

private:
    std::vector<std::uint8_t> log_;
    CaptureStamps stamps_{1 << 12, 16};
};

TEST(DecodedLog, BadFramesFoundLaterTakeTheirPlaceInOrder) {
    const Bytes request = rtu("11 03 00 6B 00 03");
    const Bytes reply = rtu("11 03 06 02 2B 00 00 00 64");
    Bytes damaged = reply;
    damaged[4] ^= 0x10;

    // The log as it grew, update by update: frame 0 is answered (1), frame 2 waits, frame 3 is a
    // damaged reply (bad at once), frame 4 is the next request, which shows that 2 was never
    // answered, and frame 5 answers it.
    struct Step {
        std::int64_t micros;
        bool transmitted;
        Bytes bytes;
    };
    const std::vector<std::vector<Step>> updates = {
        {{0, true, request}, {20 * ms, false, reply}},
        {{1000 * ms, true, request}},
        {{1020 * ms, false, damaged}},
        {{3000 * ms, true, request}, {3015 * ms, false, reply}},
    };
    GrowingCapture capture;
    FrameIndex index(FrameRule{});
    DecodedLog decoded(DecoderChoice{"modbus-rtu", std::nullopt});
    for (const auto &update : updates) {
        for (const Step &s : update) {
            capture.add(s.micros, s.transmitted, s.bytes);
        }
        index.update(capture.view(), capture.stamps());
        decoded.update(capture.view(), index.view(), index.view().count());
    }
    index.finish(capture.view(), capture.stamps());
    decoded.update(capture.view(), index.view(), index.view().count());
    decoded.finish(index.view());
    ASSERT_EQ(decoded.checked(), 6);

    // Frame 2 was checked two updates before it was flagged; it comes before 3 all the same.
    EXPECT_EQ(decoded.badCount(), 2);
    const struct {
        std::int32_t from;
        bool forward;
        std::optional<std::int32_t> next;
    } steps[] = {
        {-1, true, 2}, {2, true, 3},  {3, true, std::nullopt},
        {6, false, 3}, {3, false, 2}, {2, false, std::nullopt},
        {0, true, 2},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(decoded.nextBad(s.from, s.forward), s.next) << s.from << " " << s.forward;
    }
    EXPECT_TRUE(decoded.check(2)->unanswered);
    EXPECT_EQ(decoded.check(3)->verdict, Verdict::BadChecksum);
    EXPECT_EQ(decoded.check(0)->peer, 1);
    EXPECT_EQ(decoded.check(6), std::nullopt); // not a frame
    FrameDescription description;
    EXPECT_FALSE(decoded.describe(capture.view(), index.view(), 6, description));
    ASSERT_TRUE(decoded.describe(capture.view(), index.view(), 5, description));
    EXPECT_EQ(description.summary, "Slave 17: Read Holding Registers reply: 555, 0, 100");
    EXPECT_EQ(frameTipText(decoded, capture.view(), index.view(), 3).substr(0, 9), "Frame 3: ");
}

} // namespace
} // namespace vexlor
