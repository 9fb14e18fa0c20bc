// Captures are hostile input: every decoder gets random bytes and every cut-off prefix of good
// frames, and must judge each frame with a summary and fields inside the frame.
#include "decode/decoder_registry.h"
#include "decode/pending_requests.h"
#include "decode/user_frame.h"
#include "decode_test_util.h"

#include <gtest/gtest.h>
#include <random>

namespace vexlor {
namespace {

using namespace vexlor::test;

// Makes new decoders on each call, so no state passes from one test to the other.
std::vector<std::unique_ptr<Decoder>> everyDecoder() {
    std::vector<std::unique_ptr<Decoder>> decoders;
    for (const DecoderEntry &entry : builtInDecoders())
        decoders.push_back(entry.make(DecoderOptions{}));
    // The user format has a start byte, a length, a checksum and an end byte, so each of these
    // parts meets bad input. Its length field is four bytes wide, so random bytes can claim nearly
    // 4 GiB for a frame of a few bytes.
    decoders.push_back(makeUserFrameDecoder(
        *parseUserFrame("user: start=AA; length=at 1 size 4 little counts payload adjust 0; "
                        "checksum=crc-32 over 1..-6 at -5 big; end=55")
             .format));
    return decoders;
}

// Holds what must be true for any input, whatever the verdict. A failed ASSERT leaves only this
// function, so the caller goes on with the next decoder.
void expectSoundJudgement(Decoder &decoder, const Capture &capture) {
    const std::vector<FrameCheck> checks = checkFrames(decoder, capture.frames(), 1'000'000'000);
    ASSERT_EQ(checks.size(), capture.frames().size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const FrameCheck &check = checks[i];
        const FrameBytes &frame = capture[i];
        // Holds in both directions: an Ok frame names no problem, and any other verdict has to
        // name one.
        EXPECT_EQ(check.verdict == Verdict::Ok, check.problem.empty()) << decoder.name() << i;
        const FrameBytes *request = nullptr;
        if (check.role == FrameRole::Response && check.peer != noFrame) {
            // A response comes after its request, so the peer must be smaller than i. That also
            // bounds the index used below, where the request must point back to this same
            // response.
            ASSERT_LT(check.peer, static_cast<std::int64_t>(i));
            ASSERT_EQ(checks[static_cast<std::size_t>(check.peer)].peer,
                      static_cast<std::int64_t>(i));
            request = &capture[static_cast<std::size_t>(check.peer)];
        }
        const FrameDescription d = describeAlone(decoder, frame, check, request);
        EXPECT_FALSE(d.summary.empty()) << decoder.name() << ' ' << i;
        EXPECT_EQ(d.summary.find_first_of("\r\n"), std::string::npos) << d.summary;
        // The limits on summary and fields do not depend on the frame's length: a frame of 1999
        // bytes must not give one field per byte.
        EXPECT_LE(d.summary.size(), 400u) << d.summary;
        EXPECT_LE(d.fields.size(), 300u) << decoder.name();
        // A field may end with the last byte but not after it, so in an empty frame only offset 0
        // with length 0 passes.
        for (const DecodedField &f : d.fields)
            EXPECT_LE(f.offset + f.length, frame.bytes.size()) << decoder.name() << ": " << f.name;
    }
}

TEST(HostileInput, RandomBytesGetAVerdictPerFrameFromEveryDecoder) {
    // The seed is fixed, and the standard defines the sequence of mt19937, so a failure comes back
    // on every run. The generator runs on across the decoders, so each gets different frames and
    // their order decides which.
    std::mt19937 random(20261216);
    // Mostly short frames, some long, some biased to the bytes the protocols give meaning to.
    const std::uint8_t special[] = {0x00, 0xC0, 0xDB, 0xDC, 0xDD, '$',  '*',  ',',  ':',
                                    '\r', '\n', 0x01, 0x03, 0x10, 0x83, 0xAA, 0x55, 0xFF};
    for (const auto &decoder : everyDecoder()) {
        Capture capture;
        std::int64_t nowUs = 0;
        for (int frame = 0; frame < 3000; ++frame) {
            // Every 50th frame has up to 1999 bytes, the others 0 to 39, so empty frames occur as
            // well.
            const std::size_t length = frame % 50 == 0 ? random() % 2000 : random() % 40;
            Bytes bytes(length);
            for (std::uint8_t &b : bytes)
                b = random() % 3 == 0 ? special[random() % std::size(special)]
                                      : static_cast<std::uint8_t>(random());
            // Steps of 0 to 2999 ms: time never goes back, two frames may share an instant, and
            // some gaps are long enough for a request to time out.
            nowUs += static_cast<std::int64_t>(random() % 3000) * 1000;
            capture.add(std::move(bytes), random() % 2 == 0, nowUs);
        }
        expectSoundJudgement(*decoder, capture);
    }
}

TEST(HostileInput, EveryCutOffPrefixOfGoodFramesIsJudged) {
    const std::vector<Bytes> good = {
        rtu("11 10 00 01 00 02 04 00 0A 01 02"),
        rtu("11 03 06 02 2B 00 00 00 64"),
        textBytes(":1103006B00037E\r\n"),
        textBytes("$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75\r\n"),
        hexToBytes("C0 41 DB DC 42 C0"),
        hexToBytes("03 11 22 02 33 00"),
        hexToBytes("AA 02 00 00 00 10 20 00 00 00 00 55"),
    };
    for (const auto &decoder : everyDecoder()) {
        Capture capture;
        // n runs from 0 to the full size, so the empty and the complete frame are included: the
        // first one, 11 bytes and a CRC, gives 14 entries. Directions alternate and frames are 1
        // ms apart. Each decoder also gets the frames of the other protocols.
        for (const Bytes &frame : good)
            for (std::size_t n = 0; n <= frame.size(); ++n)
                capture.add(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n)),
                            n % 2 == 0, static_cast<std::int64_t>(capture.frames().size()) * 1000);
        expectSoundJudgement(*decoder, capture);
    }
}

TEST(HostileInput, WaitingRequestsAreBoundedAndTheOnesPushedOutCountAsUnanswered) {
    PendingRequests pending(1'000'000);
    const std::size_t extra = 5;
    for (std::size_t i = 0; i < PendingRequests::capacity + extra; ++i) {
        PendingRequests::Request r;
        // Index and key are the same number, so the lookups by key below tell which requests are
        // still held.
        r.index = static_cast<std::int64_t>(i);
        r.transmitted = true;
        r.key = static_cast<std::uint32_t>(i);
        pending.add(r);
    }
    std::vector<std::int64_t> unanswered;
    pending.takeUnanswered(0, unanswered);
    // Only the five oldest are listed, in order; the requests still waiting are not among them.
    EXPECT_EQ(unanswered, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    // The newest are still there to be answered.
    EXPECT_NE(pending.find(PendingRequests::capacity + extra - 1, false, 0), nullptr);
    // A request that was pushed out can no longer be answered, so a late reply does not pair with
    // it.
    EXPECT_EQ(pending.find(0, false, 0), nullptr);
    // The request was transmitted, so its answer has to be a received frame; with the direction
    // set to true the same key finds nothing.
    EXPECT_EQ(pending.find(PendingRequests::capacity + extra - 1, true, 0), nullptr); // same side
}

} // namespace
} // namespace vexlor
