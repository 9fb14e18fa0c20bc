/*
 * Pins down how the "modbus-rtu" decoder checks, pairs and describes binary frames. Most tests
 * fill a Capture with timed frames from both directions, let checkFrames() judge them together,
 * and then pass a frame with its check to describeAlone() for the summary and fields. A response
 * is described together with its request, because the reply alone does not say which registers it
 * holds. The pairing table covers time-outs, slave addresses and the side the master is on, and
 * frames of impossible length go straight to check().
 */
#include "decode/decoder_registry.h"
#include "decode_test_util.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

using namespace vexlor::test;

// Times here are in microseconds, so 12 * ms is twelve milliseconds.
constexpr std::int64_t ms = 1000;

// The request/response examples of the Modbus application protocol, sent to slave 17.
struct Exchange {
    // The first byte, 11 in hex, is slave 17; the second is the function code. An exception reply
    // sets the top bit of that code, so 01 comes back as 81 and 03 as 83.
    const char *request; // address and PDU, hex; the CRC is appended
    const char *response;
    const char *requestSummary;
    const char *responseSummary;
};

// Coils are packed lowest bit first: CD is 1100 1101 in binary and reads ON OFF ON ON OFF OFF ON
// ON. A summary shows at most ten values and then "...", so the 19 coils of the first reply are
// cut short, while the ten coils written by function 0F appear in full. Functions without a name
// of their own, such as 65 (41 in hex), must still give a summary with their data in hex.
const Exchange publishedExamples[] = {
    {"11 01 00 13 00 13", "11 01 03 CD 6B 05", "Slave 17: Read Coils 19, 19 bits",
     "Slave 17: Read Coils reply: ON OFF ON ON OFF OFF ON ON ON ON ..."},
    {"11 02 00 C4 00 16", "11 02 03 AC DB 35", "Slave 17: Read Discrete Inputs 196, 22 bits",
     "Slave 17: Read Discrete Inputs reply: OFF OFF ON ON OFF ON OFF ON ON ON ..."},
    {"11 03 00 6B 00 03", "11 03 06 02 2B 00 00 00 64",
     "Slave 17: Read Holding Registers 107, 3 registers",
     "Slave 17: Read Holding Registers reply: 555, 0, 100"},
    {"11 04 00 08 00 01", "11 04 02 00 0A", "Slave 17: Read Input Registers 8, 1 register",
     "Slave 17: Read Input Registers reply: 10"},
    {"11 05 00 AC FF 00", "11 05 00 AC FF 00", "Slave 17: Write Single Coil 172 = ON",
     "Slave 17: Write Single Coil 172 = ON"},
    {"11 06 00 01 00 03", "11 06 00 01 00 03", "Slave 17: Write Single Register 1 = 3",
     "Slave 17: Write Single Register 1 = 3"},
    {"11 07", "11 07 6D", "Slave 17: Read Exception Status",
     "Slave 17: Read Exception Status reply: 0x6D"},
    {"11 08 00 00 A5 37", "11 08 00 00 A5 37", "Slave 17: Diagnostics sub-function 0",
     "Slave 17: Diagnostics sub-function 0"},
    {"11 0F 00 13 00 0A 02 CD 01", "11 0F 00 13 00 0A",
     "Slave 17: Write Multiple Coils 19, 10 coils: ON OFF ON ON OFF OFF ON ON ON OFF",
     "Slave 17: Write Multiple Coils 19, 10 coils written"},
    {"11 10 00 01 00 02 04 00 0A 01 02", "11 10 00 01 00 02",
     "Slave 17: Write Multiple Registers 1, 2 registers: 10, 258",
     "Slave 17: Write Multiple Registers 1, 2 registers written"},
    {"11 16 00 04 00 F2 00 25", "11 16 00 04 00 F2 00 25",
     "Slave 17: Mask Write Register 4 and 0x00F2 or 0x0025",
     "Slave 17: Mask Write Register 4 and 0x00F2 or 0x0025"},
    {"11 17 00 03 00 06 00 0E 00 03 06 00 FF 00 FF 00 FF",
     "11 17 0C 00 FE 0A CD 00 01 00 03 00 0D 00 FF",
     "Slave 17: Read/Write Multiple Registers read 3, 6 registers; write 14: 255, 255, 255",
     "Slave 17: Read/Write Multiple Registers reply: 254, 2765, 1, 3, 13, 255"},
    {"11 11", "11 11 04 11 FF 01 02", "Slave 17: Report Slave ID",
     "Slave 17: Report Slave ID reply: 11 FF 01 02"},
    {"11 01 04 A1 00 01", "11 81 02", "Slave 17: Read Coils 1185, 1 bit",
     "Slave 17: Read Coils exception: Illegal Data Address"},
    {"11 03 00 00 00 01", "11 83 0B", "Slave 17: Read Holding Registers 0, 1 register",
     "Slave 17: Read Holding Registers exception: Gateway Target Device Failed to Respond"},
    {"11 41 01 02", "11 41 03", "Slave 17: Function 65: 01 02", "Slave 17: Function 65 reply: 03"},
};

TEST(ModbusRtu, PublishedExamplesArePairedWithSummaries) {
    for (const Exchange &e : publishedExamples) {
        // Capture and decoder are made anew for each exchange, so an open request or a known
        // master side cannot carry over from one example to the next.
        Capture capture;
        capture.add(rtu(e.request), true, 0);
        capture.add(rtu(e.response), false, 12 * ms);
        const auto decoder = makeDecoder("modbus-rtu");
        // The last argument is the time at which the capture ends. Five seconds is far past the
        // reply at 12 ms, so a request that had failed to pair would show up as unanswered.
        const std::vector<FrameCheck> checks = checkFrames(*decoder, capture.frames(), 5000 * ms);
        // Fatal on purpose: the lines below index both checks.
        ASSERT_EQ(checks.size(), 2u);
        EXPECT_EQ(checks[0].verdict, Verdict::Ok) << e.request << ": " << checks[0].problem;
        EXPECT_EQ(checks[1].verdict, Verdict::Ok) << e.response << ": " << checks[1].problem;
        EXPECT_EQ(checks[0].role, FrameRole::Request) << e.request;
        EXPECT_EQ(checks[1].role, FrameRole::Response) << e.response;
        EXPECT_EQ(checks[0].peer, 1) << e.request;
        EXPECT_EQ(checks[1].peer, 0) << e.response;
        EXPECT_EQ(checks[1].responseUs, 12 * ms);
        // The request carries the same response time as its reply, so the delay can be read from
        // either frame of the pair.
        EXPECT_EQ(checks[0].responseUs, 12 * ms);
        EXPECT_FALSE(checks[0].unanswered);
        EXPECT_EQ(describeAlone(*decoder, capture[0], checks[0]).summary, e.requestSummary);
        // The request goes in as context for the reply. A write is echoed, so for functions 05, 06
        // and 16 both summaries are the same text.
        EXPECT_EQ(describeAlone(*decoder, capture[1], checks[1], &capture[0]).summary,
                  e.responseSummary);
    }
}

TEST(ModbusRtu, FieldsNameEveryPartWithItsBytes) {
    // The well-known frame of a read of three holding registers with its CRC as sent.
    Capture capture;
    // The CRC is written out here instead of being appended by rtu(), which ties the decoder to a
    // fixed value. It travels low byte first: 76 87 on the wire is 0x8776 in the field list.
    capture.add(hexToBytes("11 03 00 6B 00 03 76 87"), true, 0);
    capture.add(rtu("11 03 06 02 2B 00 00 00 64"), false, 9 * ms);
    const auto decoder = makeDecoder("modbus-rtu");
    const auto checks = checkFrames(*decoder, capture.frames(), 0);

    struct Expected {
        const char *name;
        std::size_t offset, length;
        const char *value, *meaning;
    };
    const Expected request[] = {
        {"Slave address", 0, 1, "17", ""},     {"Function", 1, 1, "3", "Read Holding Registers"},
        {"Starting address", 2, 2, "107", ""}, {"Quantity", 4, 2, "3", ""},
        {"CRC", 6, 2, "0x8776", "ok"},
    };
    // The reply carries only a byte count and values. The names "Register 107" to "Register 109"
    // come from the request's starting address, counting up by one for every two bytes.
    const Expected response[] = {
        {"Slave address", 0, 1, "17", ""},
        {"Function", 1, 1, "3", "Read Holding Registers"},
        {"Byte count", 2, 1, "6", ""},
        {"Register 107", 3, 2, "555 (0x022B)", ""},
        {"Register 108", 5, 2, "0 (0x0000)", ""},
        {"Register 109", 7, 2, "100 (0x0064)", ""},
    };
    const auto compare = [](const FrameDescription &d, std::span<const Expected> expected) {
        // The decoder may list more fields than expected: the response table leaves out the CRC at
        // its end. The assertion guards the indexing below, and on failure it leaves only this
        // lambda, so the second comparison still runs.
        ASSERT_GE(d.fields.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(d.fields[i].name, expected[i].name);
            EXPECT_EQ(d.fields[i].offset, expected[i].offset) << expected[i].name;
            EXPECT_EQ(d.fields[i].length, expected[i].length) << expected[i].name;
            EXPECT_EQ(d.fields[i].value, expected[i].value) << expected[i].name;
            EXPECT_EQ(d.fields[i].meaning, expected[i].meaning) << expected[i].name;
        }
    };
    compare(describeAlone(*decoder, capture[0], checks[0]), request);
    compare(describeAlone(*decoder, capture[1], checks[1], &capture[0]), response);
}

TEST(ModbusRtu, ADamagedByteGivesABadCrcAndLeavesItsRequestUnanswered) {
    Bytes damaged = rtu("11 03 06 02 2B 00 00 00 64");
    // Byte 4 is the low half of the first register, so 2B becomes 3B. The CRC was computed before
    // the change and no longer matches.
    damaged[4] ^= 0x10;
    Capture capture;
    capture.add(hexToBytes("11 03 00 6B 00 03 76 87"), true, 0);
    capture.add(damaged, false, 9 * ms);
    capture.add(hexToBytes("11 03 00 6B 00 03 76 87"), true, 2000 * ms);
    const auto decoder = makeDecoder("modbus-rtu");
    // The capture ends only 100 ms after the second request but 2100 ms after the first. The first
    // is therefore settled as unanswered, since a reply with a bad CRC does not count as its
    // answer, while the second is still waiting.
    const auto checks = checkFrames(*decoder, capture.frames(), 2100 * ms);
    EXPECT_EQ(checks[1].verdict, Verdict::BadChecksum);
    EXPECT_EQ(checks[1].problem, "CRC does not match");
    EXPECT_TRUE(checks[0].unanswered);
    EXPECT_EQ(checks[0].peer, noFrame);
    EXPECT_FALSE(checks[2].unanswered); // its time-out runs past the capture's end
    const FrameDescription d = describeAlone(*decoder, capture[1], checks[1]);
    const DecodedField *crc = findField(d, "CRC");
    ASSERT_NE(crc, nullptr);
    // A search with rfind() from position 0 can only match at the start, so this tests the prefix
    // without fixing the CRC value that follows.
    EXPECT_EQ(crc->meaning.rfind("expected 0x", 0), 0u) << crc->meaning;
}

TEST(ModbusRtu, PairingFollowsTimeOutsSlavesAndTheMastersSide) {
    // Each case: frames (hex without CRC, transmitted, ms), then per frame the expected verdict,
    // role, peer and unanswered flag.
    struct Frame {
        const char *hex;
        bool transmitted;
        std::int64_t atMs;
        Verdict verdict;
        FrameRole role;
        // Index of the partner within the same case, or noFrame.
        std::int64_t peer;
        // Set only where a reply was due and none was accepted in time. Broadcasts and malformed
        // frames expect none, so they keep it false.
        bool unanswered;
    };
    struct Case {
        const char *what;
        std::vector<Frame> frames;
    };
    const FrameRole Req = FrameRole::Request, Resp = FrameRole::Response;
    const Verdict Ok = Verdict::Ok, Unexp = Verdict::Unexpected;
    // Unexpected does not always mean unpaired. A reply from the right slave with the wrong
    // content still gets its request as peer, and that request counts as answered: two registers
    // need four data bytes, so a byte count of 02 is Unexpected with peer 0. A late reply or one
    // from another slave gets no peer, and the request stays unanswered. The last two cases differ
    // in role: address F8 (248) leaves a recognisable request, while a quantity of 7E (126), one
    // above the limit for a read, leaves no role at all.
    const Case cases[] = {
        {"an answer after the time-out pairs with nothing",
         {{"01 03 00 00 00 01", true, 0, Ok, Req, noFrame, true},
          {"01 03 02 00 07", false, 1500, Unexp, Resp, noFrame, false}}},
        {"a new request gives up on the one before",
         {{"01 03 00 00 00 01", true, 0, Ok, Req, noFrame, true},
          {"02 03 00 00 00 01", true, 100, Ok, Req, 2, false},
          {"02 03 02 00 07", false, 120, Ok, Resp, 1, false}}},
        {"a response from another slave does not answer",
         {{"01 03 00 00 00 01", true, 0, Ok, Req, noFrame, true},
          {"02 03 02 00 07", false, 20, Unexp, Resp, noFrame, false}}},
        {"a byte count that does not fit the quantity",
         {{"01 03 00 00 00 02", true, 0, Ok, Req, 1, false},
          {"01 03 02 00 07", false, 20, Unexp, Resp, 0, false}}},
        {"a broadcast waits for nothing",
         {{"00 06 00 01 00 03", true, 0, Ok, Req, noFrame, false},
          {"01 06 00 01 00 03", true, 50, Ok, Req, 2, false},
          {"01 06 00 01 00 03", false, 60, Ok, Resp, 1, false}}},
        {"an echo that differs from the request",
         {{"01 06 00 01 00 03", true, 0, Ok, Req, 1, false},
          {"01 06 00 01 00 04", false, 20, Unexp, Resp, 0, false}}},
        {"once paired, the master's side is known: the slave's side sends no requests",
         {{"01 03 00 00 00 01", true, 0, Ok, Req, 1, false},
          {"01 03 02 00 07", false, 20, Ok, Resp, 0, false},
          {"01 03 00 00 00 01", false, 40, Unexp, Req, noFrame, false}}},
        {"the master may be on the received side",
         {{"05 04 00 10 00 02", false, 0, Ok, Req, 1, false},
          {"05 04 04 00 01 00 02", true, 30, Ok, Resp, 0, false}}},
        {"slave addresses above 247 are reserved",
         {{"F8 03 00 00 00 01", true, 0, Verdict::Malformed, Req, noFrame, false}}},
        {"a quantity beyond the protocol's limit is no request",
         {{"01 03 00 00 00 7E", true, 0, Verdict::Malformed, FrameRole::None, noFrame, false}}},
    };
    for (const Case &c : cases) {
        Capture capture;
        for (const Frame &f : c.frames)
            capture.add(rtu(f.hex), f.transmitted, f.atMs * ms);
        const auto decoder = makeDecoder("modbus-rtu");
        // Ten seconds is well beyond the latest frame, at 1500 ms, so the time-outs have run out
        // and the unanswered flags are final.
        const auto checks = checkFrames(*decoder, capture.frames(), 10'000 * ms);
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const Frame &f = c.frames[i];
            EXPECT_EQ(checks[i].verdict, f.verdict) << c.what << ", frame " << i;
            EXPECT_EQ(checks[i].role, f.role) << c.what << ", frame " << i;
            EXPECT_EQ(checks[i].peer, f.peer) << c.what << ", frame " << i;
            EXPECT_EQ(checks[i].unanswered, f.unanswered) << c.what << ", frame " << i;
            // Ties the two results together: a problem text is present exactly when the verdict is
            // something other than Ok.
            EXPECT_EQ(checks[i].verdict == Verdict::Ok, checks[i].problem.empty()) << c.what;
        }
    }
}

TEST(ModbusRtu, FramesTooShortOrTooLongAreMalformed) {
    const auto decoder = makeDecoder("modbus-rtu");
    // An RTU frame needs at least four bytes, for address, function and a two-byte CRC, and holds
    // at most 256. The lengths 3 and 257 sit just outside those limits.
    for (const std::size_t length : {0, 1, 2, 3, 257, 1000}) {
        // Parentheses choose the fill constructor: length copies of 0x11.
        const Bytes bytes(length, 0x11);
        const FrameBytes frame{bytes, false, 0};
        const FrameCheck check = decoder->check(0, frame);
        EXPECT_EQ(check.verdict, Verdict::Malformed) << length;
        // Even an empty frame must get some summary text, so a list of frames has no blank rows.
        EXPECT_FALSE(describeAlone(*decoder, frame, check).summary.empty()) << length;
    }
}

TEST(ModbusRtu, ALongReplyListsEveryRegisterButKeepsItsSummaryShort) {
    // F4 is 244, the byte count of 122 registers at two bytes each. With address, function, count
    // and CRC the frame has 249 bytes, which stays within the 256 allowed. The request asks for
    // the same number: 7A is 122.
    std::string hex = "01 03 F4";
    for (int i = 0; i < 122; ++i)
        hex += " 00 2A";
    const Bytes reply = rtu(hex);
    Capture capture;
    capture.add(rtu("01 03 00 00 00 7A"), true, 0);
    capture.add(reply, false, 40 * ms);
    const auto decoder = makeDecoder("modbus-rtu");
    const auto checks = checkFrames(*decoder, capture.frames(), 0);
    ASSERT_EQ(checks[1].verdict, Verdict::Ok) << checks[1].problem;
    const FrameDescription d = describeAlone(*decoder, capture[1], checks[1], &capture[0]);
    // Reading starts at register 0, so the last of the 122 registers is 121. Its presence shows
    // that the limit of ten values applies to the summary and not to the field list.
    EXPECT_NE(findField(d, "Register 121"), nullptr);
    EXPECT_EQ(d.summary,
              "Slave 1: Read Holding Registers reply: 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, ...");
}

} // namespace
} // namespace vexlor
