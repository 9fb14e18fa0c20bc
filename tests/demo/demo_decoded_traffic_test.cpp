// The demo's traffic as the decoders see it: the host's Modbus polls and the device's replies,
// and the device's NMEA sentences.

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

#include "decode/decoder_registry.h"
#include "demo/demo_gnss.h"
#include "demo/demo_modbus.h"
#include "demo/device_responder.h"

namespace vexlor::demo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Polls sit at even indexes of frames and their replies at the odd ones, and everything below
// relies on that order. The fixed seed makes the mix of good, damaged and exception replies the
// same in each run.
TEST(DemoModbus, PollsAndRepliesPairUpAndOnlyTheDamagedRepliesAreBad) {
    std::mt19937 random(11);
    SensorModel sensors(11);
    DeviceResponder responder(sensors);
    // A deque keeps its elements in place when more are pushed, so bytes that a frame refers to
    // stay valid while storage grows. A vector would move them.
    std::deque<Bytes> storage;
    std::vector<FrameBytes> frames;
    std::int64_t nowUs = 0;
    for (int i = 0; i < 400; ++i) {
        storage.push_back(nextModbusPoll(random));
        frames.push_back({storage.back(), true, nowUs});
        storage.push_back(responder.receive(storage.back().data(), storage.back().size()));
        ASSERT_FALSE(storage.back().empty()) << "poll " << i << " got no reply";
        // The reply comes 5 ms after its poll and the next poll 500 ms after the last: poll 2 is
        // at 1,000,000 us, its reply at 1,005,000 us.
        frames.push_back({storage.back(), false, nowUs + 5'000});
        nowUs += 500'000;
    }
    const auto decoder = makeDecoder("modbus-rtu");
    // All 800 frames are checked in one go. By now nowUs is 200,000,000, half a second past the
    // last poll, so that one too has had time for its reply.
    const std::vector<FrameCheck> checks = checkFrames(*decoder, frames, nowUs);
    int damaged = 0, unanswered = 0, exceptions = 0;
    for (std::size_t i = 0; i < checks.size(); i += 2) {
        const FrameCheck &request = checks[i], &reply = checks[i + 1];
        EXPECT_EQ(request.verdict, Verdict::Ok) << i;
        EXPECT_EQ(request.role, FrameRole::Request) << i;
        // A reply with a bad checksum does not count as an answer, so its request must be marked
        // unanswered.
        if (reply.verdict == Verdict::BadChecksum) {
            ++damaged;
            EXPECT_TRUE(request.unanswered) << i;
        } else {
            ASSERT_EQ(reply.verdict, Verdict::Ok) << i << ": " << reply.problem;
            // The peer is the index of the request in the same list: the reply at index 7 must
            // name 6.
            EXPECT_EQ(reply.peer, static_cast<std::int64_t>(i));
            EXPECT_EQ(reply.responseUs, 5'000);
            FrameDescription d;
            decoder->describe(frames[i + 1], reply, &frames[i], d);
            if (d.summary.find("exception") != std::string::npos) {
                ++exceptions;
                EXPECT_EQ(d.summary, "Slave 1: Read Holding Registers exception: Illegal Data "
                                     "Address");
            }
        }
        unanswered += request.unanswered ? 1 : 0;
    }
    // Together with the check on damaged replies above, equal counts mean that a request with a
    // good reply is not marked unanswered.
    EXPECT_EQ(unanswered, damaged);
    // One in 25 of 400 polls is 16. The limits are wide so that they hold for the rate and not for
    // one exact sequence.
    EXPECT_GT(damaged, 3); // about one in 25
    EXPECT_LT(damaged, 50);
    EXPECT_GT(exceptions, 10); // about one poll in ten reads where nothing is
}

TEST(DemoModbus, ARequestIsCollectedWholeThroughItsLineEndBytesAndAnsweredOnce) {
    SensorModel sensors(2);
    DeviceResponder responder(sensors);
    // Register 10 (0x0A) set to 13 (0x0D): both line-end bytes inside the frame.
    const Bytes request = modbusRequest(kModbusSlave, 6, 10, 13);
    Bytes reply;
    // The bytes go in singly, so the responder has to decide after each one whether the request is
    // complete. Taking 0x0A or 0x0D for the end of a text command would cut the frame short.
    for (const std::uint8_t byte : request) {
        const Bytes out = responder.receive(&byte, 1);
        reply.insert(reply.end(), out.begin(), out.end());
    }
    ASSERT_EQ(reply.size(), request.size());
    // A Modbus write of a single register is answered by repeating it. Only the six bytes before
    // the CRC are compared.
    EXPECT_TRUE(std::equal(request.begin(), request.begin() + 6, reply.begin())); // the echo
    EXPECT_FALSE(responder.hasPending());
}

TEST(DemoModbus, ARequestWithABadCrcGetsNoReplyAndTheNextOneIsAnswered) {
    SensorModel sensors(2);
    DeviceResponder responder(sensors);
    Bytes bad = modbusRequest(kModbusSlave, 3, 0, 5);
    // One flipped bit in the last byte spoils the CRC and leaves the length right.
    bad.back() ^= 0x01;
    EXPECT_TRUE(responder.receive(bad.data(), bad.size()).empty());
    // Anything left over here would be put in front of the next request and spoil that one as
    // well.
    EXPECT_FALSE(responder.hasPending());
    const Bytes good = modbusRequest(kModbusSlave, 3, 0, 5);
    const Bytes reply = responder.receive(good.data(), good.size());
    // Address, function and byte count, then five registers of two bytes, then the CRC: 15 bytes.
    // The byte count at index 2 is therefore 10.
    ASSERT_EQ(reply.size(), 3u + 10u + 2u);
    EXPECT_EQ(reply[2], 10);
}

TEST(DemoGnss, SentencesCheckAsNmeaAndNameTheirPosition) {
    SensorModel sensors(5);
    const auto decoder = makeDecoder("nmea");
    for (int i = 0; i < 50; ++i) {
        sensors.addUptime(1000);
        const std::string text = gnssSentences(sensors);
        // The text holds two sentences, and the first ends with its line feed, so both parts keep
        // their CR LF for the decoder.
        const std::size_t split = text.find('\n') + 1;
        ASSERT_EQ(text.rfind("\r\n"), text.size() - 2);
        for (const std::string &sentence : {text.substr(0, split), text.substr(split)}) {
            const Bytes bytes(sentence.begin(), sentence.end());
            const FrameBytes frame{bytes, false, 0};
            const FrameCheck check = decoder->check(0, frame);
            EXPECT_EQ(check.verdict, Verdict::Ok) << sentence << check.problem;
            FrameDescription d;
            decoder->describe(frame, check, nullptr, d);
            // The literal is in two parts because a hex escape takes in all hex digits that
            // follow: in one piece, the 07 would become part of \xB0. C2 B0 is the degree sign in
            // UTF-8.
            EXPECT_NE(d.summary.find("48\xC2\xB0"
                                     "07.0"),
                      std::string::npos)
                << d.summary;
        }
    }
}

} // namespace
} // namespace vexlor::demo
