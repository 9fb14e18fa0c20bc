// Telnet framing: escaping, option negotiation and the limits on what a peer may send. Every
// decode case runs once whole and once cut into every possible pair of reads, because a TCP
// stream splits wherever it likes.

#include "serialport/telnet_codec.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vexlor::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = TelnetCodec::Clock;

constexpr std::uint8_t kGa = 249;

// Fresh codec with the same two option lists in every test. The first list holds what our side may
// switch on when the peer sends DO, the second what the peer may switch on with WILL. The expected
// answers depend on them: COM-PORT is only in the first, and ECHO is in neither, so WILL ECHO gets
// a DONT.
TelnetCodec makeCodec(CodecLimits limits = {}) {
    return TelnetCodec({kOptionBinary, kOptionComPort}, {kOptionBinary}, limits);
}

struct Decoded {
    Bytes data;
    Bytes answers;
    std::vector<Bytes> subnegotiations; // option first, then the payload
    std::string failure;
};

// Feeds input to one codec in two reads split at cut, so parser state has to survive between the
// calls. cut must not exceed input.size(), or the second length wraps around. At 0 or at the full
// size one read is empty and the other carries the whole stream.
Decoded decodeInPieces(const Bytes &input, std::size_t cut) {
    TelnetCodec codec = makeCodec();
    Decoded d;
    codec.setSubnegotiationHandler(
        [&d](std::uint8_t option, const std::uint8_t *payload, std::size_t size) {
            // Braces make a one-element vector holding the option, not a vector of that length.
            // The payload is copied behind it so the record doesn't depend on how long the codec's
            // buffer lives.
            Bytes s{option};
            s.insert(s.end(), payload, payload + size);
            d.subnegotiations.push_back(s);
        });
    const auto now = Clock::now();
    codec.decode(input.data(), cut, d.data, now);
    codec.decode(input.data() + cut, input.size() - cut, d.data, now);
    // Nothing empties outgoing() between the reads, so this holds the answers to both in order,
    // and an answer sent twice would show up.
    d.answers = codec.outgoing();
    d.failure = codec.failure();
    return d;
}

// When fails is set, data lists only what came before the fault, and answers and subnegotiations
// are not compared.
struct DecodeCase {
    const char *name;
    Bytes input;
    Bytes data;
    Bytes answers;
    std::vector<Bytes> subnegotiations;
    bool fails;
};

TEST(TelnetCodec, DecodesTheSameWhereverTheStreamIsCut) {
    // In the row with the escaped IAC, the three IACs before SE pair from the left: the first two
    // are one 0xFF of payload, the third starts the closing IAC SE.
    const DecodeCase cases[] = {
        {"plain data passes", {1, 2, 3, 0, 13, 10}, {1, 2, 3, 0, 13, 10}, {}, {}, false},
        {"doubled IAC is one 0xFF",
         {1, kIac, kIac, 2, kIac, kIac},
         {1, 0xFF, 2, 0xFF},
         {},
         {},
         false},
        {"NOP and GA vanish", {'a', kIac, kNop, 'b', kIac, kGa}, {'a', 'b'}, {}, {}, false},
        {"stray SE is ignored", {kIac, kSe, 'x'}, {'x'}, {}, {}, false},
        {"WILL BINARY is accepted",
         {kIac, kWill, kOptionBinary, 'x'},
         {'x'},
         {kIac, kDo, kOptionBinary},
         {},
         false},
        {"WILL ECHO is refused",
         {kIac, kWill, kOptionEcho},
         {},
         {kIac, kDont, kOptionEcho},
         {},
         false},
        {"DO COM-PORT is agreed",
         {kIac, kDo, kOptionComPort},
         {},
         {kIac, kWill, kOptionComPort},
         {},
         false},
        {"DO of an option we lack is refused", {kIac, kDo, 24}, {}, {kIac, kWont, 24}, {}, false},
        {"DONT and WONT of an option that is off need no answer",
         {kIac, kDont, kOptionBinary, kIac, kWont, kOptionBinary},
         {},
         {},
         {},
         false},
        {"a repeated WILL is answered once",
         {kIac, kWill, kOptionBinary, kIac, kWill, kOptionBinary},
         {},
         {kIac, kDo, kOptionBinary},
         {},
         false},
        {"subnegotiation with an escaped IAC",
         {'a', kIac, kSb, kOptionComPort, 101, 0, 0, kIac, kIac, kIac, kSe, 'b'},
         {'a', 'b'},
         {},
         {{kOptionComPort, 101, 0, 0, 0xFF}},
         false},
        {"data bytes inside a subnegotiation are not data",
         {kIac, kSb, kOptionComPort, 'x', 'y', kIac, kSe},
         {},
         {},
         {{kOptionComPort, 'x', 'y'}},
         false},
        {"IAC followed by a non-command byte", {'a', kIac, 0x10, 'b'}, {'a'}, {}, {}, true},
        {"IAC followed by something else inside a subnegotiation",
         {kIac, kSb, kOptionComPort, 1, kIac, 'x', kIac, kSe},
         {},
         {},
         {},
         true},
    };
    for (const DecodeCase &c : cases) {
        // The bound is inclusive so that the empty second read is tried too. IAC WILL ECHO, three
        // bytes, gets cuts 0 to 3, and cuts 1 and 2 fall inside the command.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut after " + std::to_string(cut));
            const Decoded d = decodeInPieces(c.input, cut);
            EXPECT_EQ(d.failure.empty(), !c.fails) << d.failure;
            // After a fault only the data before it counts, wherever the stream was cut.
            EXPECT_EQ(d.data, c.data);
            if (c.fails) {
                continue;
            }
            EXPECT_EQ(d.answers, c.answers);
            EXPECT_EQ(d.subnegotiations, c.subnegotiations);
        }
    }
}

// A handler that finds a subnegotiation malformed cuts the codec off: the decode stops right
// there, so what follows is not data however the peer's bytes were split.
TEST(TelnetCodec, AHandlerCuttingTheCodecOffEndsTheDecodeAtItsSubnegotiation) {
    // If decoding went on after the handler, the tail would add 'b', 0xFF and 'c' to the data.
    const Bytes input{'a', kIac, kSb, kOptionComPort, 'x', kIac, kSe, 'b', kIac, kIac, 'c'};
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut));
        TelnetCodec codec = makeCodec();
        int handled = 0;
        // The handler calls back into the codec while decode() is still running, so decode() has
        // to notice the failure once the handler returns.
        codec.setSubnegotiationHandler([&](std::uint8_t, const std::uint8_t *, std::size_t) {
            ++handled;
            codec.cutOff("bad payload");
            codec.cutOff("a later reason"); // the first one stays
        });
        Bytes data;
        const auto now = Clock::now();
        const bool first = codec.decode(input.data(), cut, data, now);
        // For cuts of 7 or more the codec has already failed before this call, which must still
        // return false, even with no bytes left to read at the last cut.
        const bool second = codec.decode(input.data() + cut, input.size() - cut, data, now);
        EXPECT_EQ(first, cut < 7); // the subnegotiation ends with the 7th byte
        EXPECT_FALSE(second);
        EXPECT_EQ(data, Bytes{'a'});
        EXPECT_EQ(handled, 1);
        EXPECT_EQ(codec.failure(), "bad payload");
    }
}

TEST(TelnetCodec, EncodingDoublesEvery0xFF) {
    const struct {
        Bytes data;
        Bytes wire;
    } cases[] = {
        {{}, {}},
        {{1, 2}, {1, 2}},
        {{0xFF}, {0xFF, 0xFF}},
        {{0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0}},
    };
    for (const auto &c : cases) {
        Bytes wire{9}; // appends, keeping what was there
        // For the empty row the data pointer may be null, with a size of 0.
        encodeData(c.data.data(), c.data.size(), wire);
        Bytes expected{9};
        expected.insert(expected.end(), c.wire.begin(), c.wire.end());
        EXPECT_EQ(wire, expected);
        // And back: what was encoded decodes to the data.
        TelnetCodec codec = makeCodec();
        Bytes back;
        // Starts at index 1 to skip the 9 that was there before encoding.
        ASSERT_TRUE(codec.decode(wire.data() + 1, wire.size() - 1, back, Clock::now()));
        EXPECT_EQ(back, c.data);
    }
}

TEST(TelnetCodec, SubnegotiationPayloadIsEscaped) {
    TelnetCodec codec = makeCodec();
    const Bytes payload{1, 0, 0, 0xFF, 0xFF};
    // No negotiation comes first: the subnegotiation is queued even though the option was never
    // agreed. The two 0xFF bytes become four, so five payload bytes take twelve on the wire, with
    // three in front and two behind.
    codec.sendSubnegotiation(kOptionComPort, payload.data(), payload.size());
    EXPECT_EQ(codec.outgoing(),
              (Bytes{kIac, kSb, kOptionComPort, 1, 0, 0, kIac, kIac, kIac, kIac, kIac, kSe}));
}

TEST(TelnetCodec, OurRequestsFollowTheAnswers) {
    const struct {
        const char *name;
        std::uint8_t answer;
        bool enabled;
        bool refused;
        Bytes reply; // what we send back to the answer
    } cases[] = {
        {"agreed", kWill, true, false, {}},
        {"refused", kWont, false, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TelnetCodec codec = makeCodec();
        codec.requestRemote(kOptionBinary);
        codec.requestRemote(kOptionEcho); // not accepted by us: never asked for
        EXPECT_EQ(codec.outgoing(), (Bytes{kIac, kDo, kOptionBinary}));
        // Reading outgoing() doesn't empty it; the caller clears it once the bytes are taken.
        // Without this the DO would still be there when the reply is compared.
        codec.outgoing().clear();
        const Bytes in{kIac, c.answer, kOptionBinary};
        Bytes data;
        ASSERT_TRUE(codec.decode(in.data(), in.size(), data, Clock::now()));
        EXPECT_EQ(codec.remoteEnabled(kOptionBinary), c.enabled);
        EXPECT_EQ(codec.remoteRefused(kOptionBinary), c.refused);
        // Neither answer gets a reply, because our DO already opened the exchange and a further
        // answer could keep both sides replying to each other.
        EXPECT_EQ(codec.outgoing(), c.reply);
    }
}

TEST(TelnetCodec, PeerSwitchingAnOptionOffIsAcknowledged) {
    TelnetCodec codec = makeCodec();
    const Bytes in{kIac, kDo, kOptionComPort, kIac, kDont, kOptionComPort};
    Bytes data;
    ASSERT_TRUE(codec.decode(in.data(), in.size(), data, Clock::now()));
    EXPECT_EQ(codec.outgoing(), (Bytes{kIac, kWill, kOptionComPort, kIac, kWont, kOptionComPort}));
    EXPECT_FALSE(codec.localEnabled(kOptionComPort));
    // An option that was agreed and then switched off counts as refused as well.
    EXPECT_TRUE(codec.localRefused(kOptionComPort));
}

TEST(TelnetCodec, OverlongSubnegotiationIsCutOff) {
    CodecLimits limits;
    limits.maxSubnegotiation = 8;
    // One size at the limit and one just past it. Eight payload bytes pass although the option
    // byte comes on top, so the limit counts the payload alone.
    for (const std::size_t size : {std::size_t{8}, std::size_t{9}}) {
        SCOPED_TRACE(size);
        TelnetCodec codec = makeCodec(limits);
        Bytes in{kIac, kSb, kOptionComPort};
        in.insert(in.end(), size, 'x');
        in.insert(in.end(), {kIac, kSe});
        Bytes data;
        const bool ok = codec.decode(in.data(), in.size(), data, Clock::now());
        EXPECT_EQ(ok, size <= limits.maxSubnegotiation);
        if (!ok) {
            EXPECT_NE(codec.failure().find("overlong"), std::string::npos) << codec.failure();
        }
    }
}

TEST(TelnetCodec, NegotiationFloodIsCutOffButSpacedNegotiationIsNot) {
    CodecLimits limits;
    limits.burst = 300;
    limits.perSecond = 100;
    Bytes nops;
    for (int i = 0; i < 100; ++i) {
        nops.insert(nops.end(), {kIac, kNop}); // 200 units
    }
    const auto start = Clock::now();

    TelnetCodec flooded = makeCodec(limits);
    Bytes data;
    EXPECT_TRUE(flooded.decode(nops.data(), nops.size(), data, start));
    // The time is the same as for the first call, so nothing is refilled: 300 less 200 leaves 100,
    // too little for another 200.
    EXPECT_FALSE(flooded.decode(nops.data(), nops.size(), data, start));
    EXPECT_NE(flooded.failure().find("flooding"), std::string::npos) << flooded.failure();
    // Cut off for good: data after the flood is not decoded any more.
    const Bytes more{'a'};
    EXPECT_FALSE(flooded.decode(more.data(), more.size(), data, start + std::chrono::hours(1)));
    EXPECT_TRUE(data.empty());

    TelnetCodec spaced = makeCodec(limits);
    // Two seconds at 100 per second give back the 200 units each round spends, so the budget
    // swings between 300 and 100. Ten rounds spend 2000 units in all, far more than the burst.
    for (int second = 0; second < 10; ++second) {
        EXPECT_TRUE(
            spaced.decode(nops.data(), nops.size(), data, start + std::chrono::seconds(2 * second)))
            << spaced.failure();
    }
}

TEST(TelnetCodec, DataDoesNotSpendTheBudget) {
    CodecLimits limits;
    limits.burst = 10;
    limits.perSecond = 1;
    TelnetCodec codec = makeCodec(limits);
    // Parentheses select the count-and-value constructor; braces would ask for a two-element list.
    // Encoded, this is 200000 bytes, which would exhaust a budget of 10 at once if escaped pairs
    // were charged as commands.
    const Bytes data(100000, 0xFF); // every byte escaped: still data
    Bytes wire;
    encodeData(data.data(), data.size(), wire);
    Bytes out;
    EXPECT_TRUE(codec.decode(wire.data(), wire.size(), out, Clock::now())) << codec.failure();
    EXPECT_EQ(out, data);
}

TEST(TelnetCodec, PeerThatNeverTakesItsAnswersIsCutOff) {
    CodecLimits limits;
    limits.maxOutgoing = 30;
    TelnetCodec codec = makeCodec(limits);
    Bytes in;
    // Twenty refusals would take 60 bytes, twice the limit, and nothing here clears outgoing() in
    // between.
    for (std::uint8_t option = 100; option < 120; ++option) {
        in.insert(in.end(), {kIac, kDo, option}); // each refused with three bytes
    }
    Bytes data;
    EXPECT_FALSE(codec.decode(in.data(), in.size(), data, Clock::now()));
    EXPECT_NE(codec.failure().find("without reading"), std::string::npos) << codec.failure();
    // The margin of 3 allows for one whole answer being queued before the limit is noticed.
    EXPECT_LE(codec.outgoing().size(), limits.maxOutgoing + 3);
}

} // namespace
} // namespace vexlor::telnet
