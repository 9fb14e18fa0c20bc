// The demo device's protocol logic, without threads or terminals: frames, answers, stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "demo/demo_frame.h"
#include "demo/device_responder.h"
#include "demo/device_stream.h"
#include "demo/simulated_host.h"

namespace vexlor::demo {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string &text) {
    return {text.begin(), text.end()};
}
// The text is built from the whole range, so zero bytes stay in it and do not end it.
std::string textOf(const std::vector<std::uint8_t> &bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(DemoFrame, EncodesHeaderLengthPayloadAndChecksumThatSumsToZero) {
    const auto wire = encodeFrame({kFrameStatus, {0x10, 0x20, 0xF0}});
    // The checksum covers type, length and payload: 02 + 03 + 10 + 20 + F0 is 0x125, whose low
    // byte is 0x25, and 0x100 - 0x25 gives 0xDB.
    ASSERT_EQ(wire, (std::vector<std::uint8_t>{0xAA, 0x55, 0x02, 0x03, 0x10, 0x20, 0xF0, 0xDB}));
    unsigned sum = 0;
    // The sum starts at index 2 because the two sync bytes AA 55 are not part of it. With the
    // checksum it comes to 0x200, which is 0 modulo 256.
    for (std::size_t i = 2; i < wire.size(); ++i) {
        sum += wire[i];
    }
    EXPECT_EQ(sum % 256, 0U);
    const auto back = decodeFrame(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, kFrameStatus);
    EXPECT_EQ(back->payload, (std::vector<std::uint8_t>{0x10, 0x20, 0xF0}));
}

// Each copy breaks one rule and keeps the others where it can: the checksum, the second sync byte,
// the length. The single 0xAA is too short even for a header.
TEST(DemoFrame, RejectsDamagedFrames) {
    const auto good = encodeFrame({kFrameMeasurement, {1, 2, 3, 4}});
    auto badSum = good;
    ASSERT_EQ(badSum.size(), 9U);
    // Four payload bytes put the checksum at index 8, after two sync bytes, type and length.
    badSum[8] ^= 0x01;
    auto badSync = good;
    badSync[1] = 0x56;
    auto shortBody = good;
    // Index 5 is the second payload byte. The length byte still says 4, which calls for 9 bytes,
    // and 8 are left.
    shortBody.erase(shortBody.begin() + 5);
    for (const auto &bytes : {badSum, badSync, shortBody, std::vector<std::uint8_t>{0xAA}}) {
        EXPECT_FALSE(decodeFrame(bytes));
    }
}

// Only the start of a reply is given, since readings and uptime follow it in some answers.
struct AnswerCase {
    const char *sent;
    const char *replyStart;
};

TEST(DeviceResponder, AnswersTextCommands) {
    // The cases end in CR LF, CR alone or LF alone. The second also shows that spaces around a
    // command and its letter case do not matter.
    const AnswerCase cases[] = {
        {"PING\r\n", "PONG\r\n"},
        {"  ping \r", "PONG\r\n"},
        {"ID?\n", "VXDEMO-1"},
        {"STATUS?\r\n", "STATUS OK uptime="},
        {"READ TEMP\r\n", "TEMP="},
        {"READ HUM\r\n", "HUM="},
        {"READ PRS\r\n", "PRS="},
        {"HELP\r\n", "CMDS "},
        {"FLY\r\n", "ERR unknown command 'FLY'\r\n"},
    };
    for (const auto &c : cases) {
        // A new responder for each case keeps bytes left by one command from reaching the next.
        SensorModel sensors(1);
        DeviceResponder responder(sensors);
        const auto sent = bytesOf(c.sent);
        const std::string reply = textOf(responder.receive(sent.data(), sent.size()));
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(reply.rfind(c.replyStart, 0), 0U) << c.sent << " -> " << reply;
        EXPECT_EQ(reply.substr(reply.size() - 2), "\r\n") << c.sent;
        EXPECT_FALSE(responder.hasPending()) << c.sent;
    }
}

TEST(DeviceResponder, CommandSplitAcrossReadsIsAnsweredOnceAtItsLineEnd) {
    SensorModel sensors(1);
    DeviceResponder responder(sensors);
    const auto first = bytesOf("PI");
    const auto second = bytesOf("NG\r\nPING\n");
    EXPECT_TRUE(responder.receive(first.data(), first.size()).empty());
    // The second read completes the first PING and brings another, so one call returns two
    // answers. The LF after the CR does not count as an empty command, which would add a third.
    EXPECT_EQ(textOf(responder.receive(second.data(), second.size())), "PONG\r\nPONG\r\n");
}

TEST(DeviceResponder, PollFrameGetsReplyFrameAndBrokenFrameGetsNak) {
    SensorModel sensors(1);
    DeviceResponder responder(sensors);
    const auto poll = encodeFrame({kFramePollRequest, {}});
    const auto reply = decodeFrame(responder.receive(poll.data(), poll.size()));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, kFramePollReply);
    EXPECT_EQ(reply->payload.size(), 8U);

    auto broken = poll;
    // The last byte is the checksum. Changing it leaves the length intact, so the frame is
    // complete and is refused at once, without waiting for silence.
    broken.back() ^= 0x55;
    const auto nak = decodeFrame(responder.receive(broken.data(), broken.size()));
    ASSERT_TRUE(nak);
    EXPECT_EQ(nak->type, kFrameNak);

    // A frame cut short by silence is refused once the sender goes quiet.
    const std::vector<std::uint8_t> cut{0xAA, 0x55, 0x10, 0x04, 0x01};
    // The length byte 04 calls for 9 bytes and 5 have come, so the responder waits for the rest.
    // Only flushIdle, the sign that the sender is quiet, ends the wait.
    EXPECT_TRUE(responder.receive(cut.data(), cut.size()).empty());
    const auto late = decodeFrame(responder.flushIdle());
    ASSERT_TRUE(late);
    EXPECT_EQ(late->type, kFrameNak);
}

TEST(DeviceResponder, BytesWithoutLineEndAreEchoedWhenTheSenderGoesQuiet) {
    SensorModel sensors(1);
    DeviceResponder responder(sensors);
    const std::vector<std::uint8_t> raw{0x01, 0x02, 0xFE};
    EXPECT_TRUE(responder.receive(raw.data(), raw.size()).empty());
    EXPECT_TRUE(responder.hasPending());
    EXPECT_EQ(textOf(responder.flushIdle()), "RX 3 bytes: 01 02 FE\r\n");
    EXPECT_FALSE(responder.hasPending());
    // The first flush used up the bytes, so a second one has nothing to echo.
    EXPECT_TRUE(responder.flushIdle().empty());
}

TEST(DeviceResponder, EndlessInputIsAnsweredInBoundedPieces) {
    SensorModel sensors(1);
    DeviceResponder responder(sensors);
    const std::vector<std::uint8_t> flood(1000, 'x');
    const std::string reply = textOf(responder.receive(flood.data(), flood.size()));
    // Each full piece of kMaxMessage bytes gets one line. The division drops the remainder, as a
    // last partial piece is not answered yet: a limit of 300 would give 3 lines.
    EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 1000 / kMaxMessage);
}

TEST(DeviceStream, MixesTextLinesFramesAndBurstsWithBoundedPauses) {
    SensorModel sensors(7);
    DeviceStream stream(sensors);
    int lines = 0;
    int frames = 0;
    int bursts = 0;
    int sentences = 0;
    for (int i = 0; i < 200; ++i) {
        const Emission e = stream.next();
        ASSERT_FALSE(e.bytes.empty());
        EXPECT_GT(e.pause.count(), 0);
        EXPECT_LE(e.pause, kLongestPause);
        const std::string text = textOf(e.bytes);
        // Text emissions are told apart by how they start. Whatever matches none of the three
        // prefixes has to decode as a single frame.
        if (text.rfind("T=", 0) == 0) {
            ++lines;
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        } else if (text.rfind("$GPGGA,", 0) == 0) {
            ++sentences;
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        } else if (text.rfind("LOG burst ", 0) == 0) {
            ++bursts;
            // Every frame of the burst after its line decodes.
            std::size_t at = text.find('\n') + 1;
            int count = 0;
            while (at < e.bytes.size()) {
                // A frame is 5 bytes plus its payload, and the payload length is its fourth byte:
                // a length of 3 makes 8 bytes. The burst has no other separators, so this is how
                // the next frame is found.
                const std::size_t size = 5U + e.bytes.at(at + 3);
                ASSERT_TRUE(decodeFrame({e.bytes.begin() + static_cast<long>(at),
                                         e.bytes.begin() + static_cast<long>(at + size)}));
                at += size;
                ++count;
            }
            // Ending exactly on the last byte shows that nothing trails the final frame.
            EXPECT_EQ(at, e.bytes.size());
            EXPECT_GE(count, 4);
        } else {
            ASSERT_TRUE(decodeFrame(e.bytes)) << "unexpected emission " << i;
            ++frames;
        }
    }
    // The lower limits show that every kind turns up in 200 emissions, so none of the branches
    // above passed by not being run.
    EXPECT_GT(lines, 20);
    EXPECT_GT(frames, 20);
    EXPECT_GT(bursts, 5);
    EXPECT_GT(sentences, 5);
}

TEST(SimulatedHost, RequestsAreCommandsOrPollFramesTheDeviceUnderstands) {
    std::mt19937 random(3);
    SensorModel sensors(3);
    DeviceResponder responder(sensors);
    int polls = 0;
    for (int i = 0; i < 100; ++i) {
        const auto request = nextHostRequest(random);
        const auto reply = responder.receive(request.data(), request.size());
        // The request itself tells which reply to expect: one that decodes as a frame is a poll,
        // and anything else is treated as a text command.
        if (decodeFrame(request)) {
            ++polls;
            const auto frame = decodeFrame(reply);
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->type, kFramePollReply);
        } else {
            EXPECT_EQ(textOf(reply).rfind("ERR", 0), std::string::npos) << textOf(request);
            EXPECT_FALSE(reply.empty()) << textOf(request);
        }
    }
    // Both limits are needed: they show that the host mixes polls and commands, so both branches
    // were tested.
    EXPECT_GT(polls, 10);
    EXPECT_LT(polls, 90);
}

} // namespace
} // namespace vexlor::demo
