// The COM-PORT-OPTION client without a socket: which commands settings become, how the
// server's replies are read back into settings, and which replies count as garbage.

#include "serialport/rfc2217_client.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vexlor::rfc2217 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using telnet::kIac;
using telnet::kOptionComPort;
using telnet::kSb;
using telnet::kSe;

LineSettings settings(std::uint32_t baud, std::uint8_t size, std::uint8_t parity, std::uint8_t stop,
                      std::uint32_t flags) {
    LineSettings s;
    s.baudRate = baud;
    s.byteSize = size;
    s.parity = parity;
    s.stopBits = stop;
    s.flags = flags;
    return s;
}

// Wraps an unescaped payload, command code first, in the telnet frame. Only the payload goes
// through encodeData, which doubles each 0xFF; the closing IAC SE is appended afterwards because a
// doubled IAC would read as data and the subnegotiation would never end.
Bytes reply(Bytes payload) {
    Bytes b{kIac, kSb, kOptionComPort};
    telnet::encodeData(payload.data(), payload.size(), b);
    b.insert(b.end(), {kIac, kSe});
    return b;
}

constexpr std::uint32_t kDtr = lineflag::kBinary | lineflag::kDtrControlEnable;
constexpr std::uint32_t kDtrRts = kDtr | lineflag::kRtsControlEnable;

TEST(Rfc2217Requests, SettingsBecomeCommandsOrAreRefused) {
    using V = std::vector<Request>;
    // The vectors are compared in order, so the tests also pin the sequence: baud rate, data size,
    // parity, stop size, then flow control, DTR and RTS.
    const Request base[] = {{kSetBaudRate, 19200},
                            {kSetDataSize, 7},
                            {kSetParity, kParityEven},
                            {kSetStopSize, kStopTwo}};
    // Appends the control commands to the four common ones. A case whose parity is not even has to
    // spell out its whole list, as the mark parity case does.
    auto with = [&](std::initializer_list<Request> controls) {
        V v(std::begin(base), std::end(base));
        v.insert(v.end(), controls);
        return v;
    };
    const struct {
        const char *name;
        std::uint32_t flags;
        std::uint8_t parity;
        std::uint8_t stop;
        // nullopt means the settings are refused as a whole; no shortened command list is returned
        // for the part that could be expressed.
        std::optional<V> expected;
    } cases[] = {
        {"lines off, no flow", lineflag::kBinary, kEvenParity, kTwoStopBits,
         with({{kSetControl, kFlowNone}, {kSetControl, kDtrOff}, {kSetControl, kRtsOff}})},
        {"DTR and RTS on", kDtrRts, kEvenParity, kTwoStopBits,
         with({{kSetControl, kFlowNone}, {kSetControl, kDtrOn}, {kSetControl, kRtsOn}})},
        {"CTS flow: hardware, RTS left to the server", kDtr | lineflag::kOutxCtsFlow, kEvenParity,
         kTwoStopBits, with({{kSetControl, kFlowHardware}, {kSetControl, kDtrOn}})},
        {"RTS handshake alone also means hardware flow",
         lineflag::kBinary | lineflag::kRtsControlHandshake, kEvenParity, kTwoStopBits,
         with({{kSetControl, kFlowHardware}, {kSetControl, kDtrOff}})},
        {"XON/XOFF on input only still means XON/XOFF", lineflag::kBinary | lineflag::kInX,
         kEvenParity, kTwoStopBits,
         with({{kSetControl, kFlowXonXoff}, {kSetControl, kDtrOff}, {kSetControl, kRtsOff}})},
        {"hardware and XON/XOFF at once", kDtr | lineflag::kOutxCtsFlow | lineflag::kOutX,
         kEvenParity, kTwoStopBits, std::nullopt},
        {"mark parity (3) is the option's 4", lineflag::kBinary, 3, kTwoStopBits,
         V{{kSetBaudRate, 19200},
           {kSetDataSize, 7},
           {kSetParity, kParityMark},
           {kSetStopSize, kStopTwo},
           {kSetControl, kFlowNone},
           {kSetControl, kDtrOff},
           {kSetControl, kRtsOff}}},
        {"parity beyond space", lineflag::kBinary, 5, kTwoStopBits, std::nullopt},
        {"1.5 stop bits", lineflag::kBinary, kEvenParity, 1, std::nullopt},
        {"abort on error", lineflag::kBinary | lineflag::kAbortOnError, kEvenParity, kTwoStopBits,
         std::nullopt},
        {"RTS toggle", lineflag::kBinary | 0x3000, kEvenParity, kTwoStopBits, std::nullopt},
        {"unknown flag bit", lineflag::kBinary | 0x10000, kEvenParity, kTwoStopBits, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(requestsFor(settings(19200, 7, c.parity, c.stop, c.flags)), c.expected);
    }
    EXPECT_EQ(requestsFor(settings(0, 8, 0, 0, 1)), std::nullopt); // 0 would be a query
    // 9 and 4 are the neighbours of the 5 to 8 data bits the option can carry, so these two lines
    // check both ends of the range.
    EXPECT_EQ(requestsFor(settings(9600, 9, 0, 0, 1)), std::nullopt);
    EXPECT_EQ(requestsFor(settings(9600, 4, 0, 0, 1)), std::nullopt);
}

TEST(Rfc2217Requests, AConfirmedRequestReadsBackFieldForField) {
    // What the option does not carry (parity checking, DSR sensitivity, the XON character, a
    // DTR handshake) comes back as set; what it carries comes back as confirmed.
    LineSettings wanted =
        settings(57600, 7, kOddParity, kOneStopBit,
                 lineflag::kBinary | lineflag::kParity | lineflag::kDsrSensitivity |
                     lineflag::kDtrControlHandshake | lineflag::kOutxCtsFlow);
    // Set by hand because settings() has no parameter for it. The whole-struct comparison below
    // then fails if settingsFrom does not take this character over from its second argument.
    wanted.xonChar = 0x21;
    const auto requests = requestsFor(wanted);
    ASSERT_TRUE(requests);
    Confirmed c;
    c.baudRate = 57600;
    c.dataSize = 7;
    c.parity = kParityOdd;
    c.stopSize = kStopOne;
    c.flow = kFlowHardware;
    EXPECT_TRUE(confirms(c, *requests)); // DTR never answered: accepted
    EXPECT_EQ(settingsFrom(c, wanted), wanted);

    c.dtr = false; // the server says DTR is off after all
    // Only dtr has changed since confirms() returned true, so the list must hold a DTR-on command:
    // that is what a DTR handshake is asked as. No answer passes, a contradicting answer does not.
    EXPECT_FALSE(confirms(c, *requests));
    // The full mask is tested because the wanted setting was a handshake; clearing just the enable
    // bit would leave the handshake in place.
    EXPECT_EQ(settingsFrom(c, wanted).flags & lineflag::kDtrControlMask, 0u);

    // Back to the agreeing value, so the wrong baud rate alone has to make confirms() fail.
    c.dtr = true;
    c.baudRate = 38400;
    EXPECT_FALSE(confirms(c, *requests));
    EXPECT_EQ(settingsFrom(c, wanted).baudRate, 38400u);
}

TEST(Rfc2217Requests, ConfirmedFlowDifferentFromTheRequestIsReported) {
    // The starting flags have RTS enabled and no flow control. Confirmed hardware flow must
    // therefore replace the RTS enable with the RTS handshake as well as add CTS flow, while
    // XON/XOFF leaves RTS enabled and sets both directions.
    const LineSettings none = settings(9600, 8, kNoParity, kOneStopBit, kDtrRts);
    const struct {
        std::uint8_t flow;
        std::uint32_t flags;
    } cases[] = {
        {kFlowNone, kDtrRts},
        {kFlowXonXoff, kDtrRts | lineflag::kOutX | lineflag::kInX},
        {kFlowHardware, kDtr | lineflag::kOutxCtsFlow | lineflag::kRtsControlHandshake},
    };
    for (const auto &c : cases) {
        Confirmed confirmed;
        // Every other field stays empty, and an empty field keeps what the settings passed in say.
        confirmed.flow = c.flow;
        // The cast makes a failure print a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(settingsFrom(confirmed, none).flags, c.flags) << int{c.flow};
    }
}

class Rfc2217ClientTest : public ::testing::Test {
protected:
    // Returns what decode() returns: true while the stream is acceptable, false once a reply was
    // malformed. Decoded bytes are appended, so data_ gathers the output of successive calls
    // within a test.
    bool feed(const Bytes &in) {
        return client_.decode(in.data(), in.size(), data_, std::chrono::steady_clock::now());
    }
    Client client_;
    Bytes data_;
};

TEST_F(Rfc2217ClientTest, StartOffersBinaryNoGoAheadAndComPort) {
    client_.start();
    // Options 0 and 3 are negotiated for both directions, hence a WILL and a DO for each. COM-PORT
    // needs only the WILL, since the client is the side that offers it.
    EXPECT_EQ(client_.outgoing(),
              (Bytes{kIac, telnet::kWill, 0, kIac, telnet::kDo, 0, kIac, telnet::kWill, 3, kIac,
                     telnet::kDo, 3, kIac, telnet::kWill, kOptionComPort}));
    EXPECT_FALSE(client_.usable());
    // The DO for COM-PORT is enough to make the client usable; the server has not answered for the
    // other two options yet.
    ASSERT_TRUE(feed({kIac, telnet::kDo, kOptionComPort}));
    EXPECT_TRUE(client_.usable());
}

TEST_F(Rfc2217ClientTest, ServerRefusingComPortIsSeen) {
    client_.start();
    // A refusal is valid telnet, so decode() still succeeds. Callers have to look at refused() to
    // tell it from a server that has not answered yet.
    ASSERT_TRUE(feed({kIac, telnet::kDont, kOptionComPort}));
    EXPECT_FALSE(client_.usable());
    EXPECT_TRUE(client_.refused());
}

TEST_F(Rfc2217ClientTest, BaudRateWith0xFFBytesIsEscapedBothWays) {
    // The rate travels as four bytes, highest first: 00 FF FF 00. Each FF is doubled, which gives
    // the four IACs in a row expected below.
    client_.send({kSetBaudRate, 0x00FFFF00u});
    EXPECT_EQ(client_.outgoing(), (Bytes{kIac, kSb, kOptionComPort, kSetBaudRate, 0, kIac, kIac,
                                         kIac, kIac, 0, kIac, kSe}));
    EXPECT_EQ(client_.awaiting(), 1);
    // The escaped FFs must be undone before the length is checked, or this reply would carry six
    // value bytes instead of four.
    ASSERT_TRUE(feed(reply({kSetBaudRate + kReplyOffset, 0, 0xFF, 0xFF, 0})));
    EXPECT_EQ(client_.confirmed().baudRate, 0x00FFFF00u);
    EXPECT_EQ(client_.awaiting(), 0);
}

TEST_F(Rfc2217ClientTest, RepliesEndTheWaitAndUpdateWhatIsConfirmed) {
    const auto requests = requestsFor(settings(19200, 7, kEvenParity, kTwoStopBits, kDtrRts));
    ASSERT_TRUE(requests);
    for (const Request &r : *requests) {
        client_.send(r);
    }
    // Seven requests went out: baud rate, data size, parity, stop size, flow, DTR and RTS. The
    // first five are the ones waited for.
    EXPECT_EQ(client_.awaiting(), 5); // DTR and RTS are not waited for
    // A reply code is the command code plus 100, so 101 answers command 1. 0x4B00 is 19200. Flow,
    // DTR and RTS all answer with 105, and only the value tells which of them is meant.
    const Bytes replies[] = {
        reply({101, 0, 0, 0x4B, 0}), reply({102, 7}),      reply({103, kParityEven}),
        reply({104, kStopTwo}),      reply({105, kDtrOn}), // a modem-line reply ends no wait
        reply({105, kFlowNone}),
    };
    for (const Bytes &r : replies) {
        ASSERT_TRUE(feed(r)) << client_.failure();
    }
    EXPECT_EQ(client_.awaiting(), 0);
    const Confirmed &c = client_.confirmed();
    EXPECT_EQ(c.baudRate, 19200u);
    EXPECT_EQ(c.dataSize, 7);
    EXPECT_EQ(c.parity, kParityEven);
    EXPECT_EQ(c.stopSize, kStopTwo);
    EXPECT_EQ(c.flow, kFlowNone);
    EXPECT_EQ(c.dtr, true);
    // RTS was requested but never answered. It stays empty rather than false, which keeps "no
    // answer" apart from "off".
    EXPECT_FALSE(c.rts.has_value());
}

TEST_F(Rfc2217ClientTest, NotificationsAndEchoedQueriesChangeNoSetting) {
    // Nothing was sent beforehand: notifications arrive unasked and must be accepted without a
    // pending request.
    ASSERT_TRUE(feed(reply({107, 0xB0})));
    ASSERT_TRUE(feed(reply({106, 0x60})));
    ASSERT_TRUE(feed(reply({105, 7}))); // a DTR query echoed by a server that cannot tell
    ASSERT_TRUE(feed(reply({108})));    // flow control suspended
    ASSERT_TRUE(feed(reply({0, 'x'}))); // a signature request addressed to a server
    EXPECT_EQ(client_.modemState(), 0xB0);
    EXPECT_EQ(client_.lineState(), 0x60);
    EXPECT_FALSE(client_.confirmed().dtr.has_value());
    EXPECT_FALSE(client_.confirmed().flow.has_value());
}

TEST_F(Rfc2217ClientTest, PurgeConfirmationMarksWhereStaleDataEnds) {
    client_.send({kPurgeData, kPurgeReceive});
    Bytes in{'o', 'l', 'd'};
    const Bytes r = reply({112, kPurgeReceive});
    in.insert(in.end(), r.begin(), r.end());
    in.insert(in.end(), {'n', 'e', 'w'});
    ASSERT_TRUE(feed(in));
    EXPECT_EQ(data_, (Bytes{'o', 'l', 'd', 'n', 'e', 'w'}));
    // decode() does not drop the stale bytes itself. It records that three data bytes came before
    // the confirmation, so whoever reads the data can discard "old" and keep "new".
    EXPECT_EQ(client_.purgedUpTo(), 3u);
    EXPECT_EQ(client_.awaiting(), 0);
}

struct MalformedReply {
    const char *name;
    Bytes payload;
};

// Each payload is sent through reply(), so the telnet framing is correct and only the content is
// wrong: an unknown code, a wrong length or a value out of range.
const MalformedReply kMalformedReplies[] = {
    {"empty", {}},
    {"unknown code", {150, 1}},
    {"baud rate of three bytes", {101, 0, 0x4B, 0}},
    {"data size 9", {102, 9}},
    {"parity 0", {103, 0}},
    {"stop size 4", {104, 4}},
    {"control 20", {105, 20}},
    {"data size without a value", {102}},
};

TEST_F(Rfc2217ClientTest, MalformedRepliesCutTheServerOff) {
    for (const auto &c : kMalformedReplies) {
        SCOPED_TRACE(c.name);
        // A new client for each case, because a failed one keeps returning false and would hide
        // whether the next payload is rejected on its own account.
        Client client;
        Bytes data;
        const Bytes in = reply(c.payload);
        EXPECT_FALSE(client.decode(in.data(), in.size(), data, std::chrono::steady_clock::now()));
        EXPECT_NE(client.failure().find("malformed"), std::string::npos) << client.failure();
    }
}

// What the server sends after a malformed reply is never data, whether it came in the same
// segment as the reply or in a later one: the data logged cannot depend on how TCP split it.
TEST(Rfc2217Client, NothingAfterAMalformedReplyIsDataWhereverTheStreamIsCut) {
    for (const auto &c : kMalformedReplies) {
        Bytes in{'o', 'k'};
        const Bytes bad = reply(c.payload);
        in.insert(in.end(), bad.begin(), bad.end());
        const std::size_t replyEnd = in.size();
        // The doubled IAC in the tail lets one of the cuts fall inside an escape sequence.
        in.insert(in.end(), {'l', 'a', 't', 'e', kIac, kIac, 'r'});
        for (std::size_t cut = 0; cut <= in.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut after " + std::to_string(cut));
            Client client;
            Bytes data;
            const auto now = std::chrono::steady_clock::now();
            const bool first = client.decode(in.data(), cut, data, now);
            const bool second = client.decode(in.data() + cut, in.size() - cut, data, now);
            // The reply is judged only when its closing SE arrives. For "data size 9" it ends
            // after 9 bytes, so a cut at 8 still succeeds and a cut at 9 fails.
            EXPECT_EQ(first, cut < replyEnd);
            // With the cut at the very end this call gets zero bytes and must still fail: the
            // failure outlasts the call that found it.
            EXPECT_FALSE(second);
            EXPECT_EQ(data, (Bytes{'o', 'k'}));
            EXPECT_NE(client.failure().find("malformed"), std::string::npos) << client.failure();
        }
    }
}

TEST(Rfc2217Requests, MismatchSaysWhatTheServerConfirmedInstead) {
    const auto requests = requestsFor(settings(9600, 8, kEvenParity, kOneStopBit, kDtrRts));
    ASSERT_TRUE(requests);
    Confirmed agreeing;
    agreeing.baudRate = 9600;
    agreeing.dataSize = 8;
    agreeing.parity = kParityEven;
    agreeing.stopSize = kStopOne;
    agreeing.flow = kFlowNone;
    agreeing.dtr = true;
    agreeing.rts = true;
    const struct {
        const char *name;
        // Edits a copy of the agreeing answers, so each case differs from full agreement only in
        // what it changes. A field reset to empty reads "nothing confirmed", while a baud rate of
        // 0 counts as an answer.
        std::function<void(Confirmed &)> change;
        std::string text;
    } cases[] = {
        {"all confirmed", [](Confirmed &) {}, ""},
        {"modem lines never answered",
         [](Confirmed &c) {
             c.dtr.reset();
             c.rts.reset();
         },
         ""},
        {"baud 0", [](Confirmed &c) { c.baudRate = 0; }, "baud rate 9600 asked, 0 confirmed"},
        {"two fields",
         [](Confirmed &c) {
             c.parity = kParityNone;
             c.stopSize = kStopOneAndHalf;
         },
         "parity even asked, none confirmed; stop bits 1 asked, 1.5 confirmed"},
        {"never confirmed", [](Confirmed &c) { c.dataSize.reset(); },
         "data bits 8 asked, nothing confirmed"},
        {"flow", [](Confirmed &c) { c.flow = kFlowHardware; },
         "flow control none asked, hardware confirmed"},
        {"RTS", [](Confirmed &c) { c.rts = false; }, "RTS on asked, off confirmed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Confirmed confirmed = agreeing;
        c.change(confirmed);
        EXPECT_EQ(mismatch(confirmed, *requests), c.text);
        // Ties the two functions together: the text is empty exactly when confirms() accepts the
        // same answers.
        EXPECT_EQ(confirms(confirmed, *requests), c.text.empty());
    }
}

TEST_F(Rfc2217ClientTest, OtherOptionsSubnegotiationsAreIgnored) {
    // 24 is not the COM-PORT option. Its content is skipped without a failure, and the 'a' after
    // IAC SE is ordinary data again.
    ASSERT_TRUE(feed({kIac, kSb, 24, 1, kIac, kSe, 'a'}));
    EXPECT_EQ(data_, Bytes{'a'});
}

// Notifications become line reports placed by the data before them, across decode() calls.
TEST_F(Rfc2217ClientTest, NotificationsBecomePlacedLineReports) {
    using K = LineEventKind;
    const auto modem = [](std::uint8_t state) {
        return reply({kNotifyModemState + kReplyOffset, state});
    };
    const auto line = [](std::uint8_t state) {
        return reply({kNotifyLineState + kReplyOffset, state});
    };
    struct Step {
        Bytes in;
        // Each report holds its kind, a position and a flag. With false the position is the number
        // of data bytes before the event; with true it is the index of the byte concerned. After
        // "ab", an overrun is at 2 and a parity error at 1, the 'b'.
        std::vector<PlacedLineReport> reports;
    };
    // The steps share one client and depend on their order: modem changes are worked out against
    // the previous notification, and positions count all data since the start.
    const Step steps[] = {
        // The first notification: changes from all off.
        {modem(kModemCts | kModemDsr | kModemDeltaCts | kModemDeltaDsr),
         {{K::CtsOn, 0, false}, {K::DsrOn, 0, false}}},
        {Bytes{'a', 'b'}, {}},
        // A parity error is the byte received last; an overrun comes before the next.
        {line(kLineParity | kLineOverrun), {{K::Overrun, 2, false}, {K::Parity, 1, true}}},
        {Bytes{'c'}, {}},
        // CTS dropped; DCD pulsed (its delta with the level unchanged); DSR unchanged.
        {modem(kModemDsr | kModemDeltaCts | kModemDeltaDcd),
         {{K::CtsOff, 3, false}, {K::DcdOn, 3, false}, {K::DcdOff, 3, false}}},
        {line(kLineBreak | kLineFraming), {{K::Break, 3, false}, {K::Framing, 2, true}}},
        // Bits the mask did not ask for, and a modem state that changed nothing.
        {line(0x61), {}},
        {modem(kModemDsr), {}},
    };
    for (const Step &step : steps) {
        ASSERT_TRUE(feed(step.in));
        std::vector<PlacedLineReport> got;
        // Taking the reports also empties the list, so each step sees only its own.
        client_.takeLineReports(got);
        EXPECT_EQ(got, step.reports);
    }
    EXPECT_EQ(data_, (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(client_.dataDecoded(), 3u);

    // Within one decode: the notification lands between the bytes around it.
    Bytes in{'d'};
    // DSR was already on after the last step, so only RI is reported. Its position is 4: "abc"
    // from before plus the 'd' in this buffer.
    const Bytes note = modem(kModemDsr | kModemRi);
    in.insert(in.end(), note.begin(), note.end());
    in.push_back('e');
    ASSERT_TRUE(feed(in));
    std::vector<PlacedLineReport> got;
    client_.takeLineReports(got);
    EXPECT_EQ(got, (std::vector<PlacedLineReport>{{K::RiOn, 4, false}}));
}

TEST_F(Rfc2217ClientTest, MasksAreNotWaitedFor) {
    client_.send({kSetModemStateMask, kModemMaskAll});
    client_.send({kSetLineStateMask, kLineMaskErrors});
    // A server that never answers the masks therefore leaves nothing pending.
    EXPECT_EQ(client_.awaiting(), 0);
    // The modem mask is 0xFF and has to be doubled like any other value byte; the line mask 0x1E
    // goes out as it is.
    EXPECT_EQ(client_.outgoing(),
              (Bytes{kIac, kSb, kOptionComPort, kSetModemStateMask, kIac, kIac, kIac, kSe, kIac,
                     kSb, kOptionComPort, kSetLineStateMask, 0x1E, kIac, kSe}));
}

} // namespace
} // namespace vexlor::rfc2217
