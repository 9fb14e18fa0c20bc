/*
 * Turns line settings into option commands, queues them through the Telnet codec, and folds the
 * server's replies back into settings, messages and line reports. Outbound, requestsFor() builds a
 * list that send() encodes one command at a time. Inbound, decode() runs the codec, which calls
 * onSubnegotiation() and then reply() in the middle of the data, so a reply can be placed by how
 * much output exists at that moment. The confirmed values collected there feed confirms(),
 * mismatch() and settingsFrom(). A malformed reply cuts the codec off, and the client then stays
 * failed.
 */
#include "serialport/rfc2217_client.h"

#include <algorithm>
#include <utility>

namespace vexlor::rfc2217 {

using lineflag::wantsHardwareFlow;
using lineflag::wantsSoftwareFlow;

namespace {

// The RTS mode is left out although its handshake value also asks for hardware flow, so code that
// clears these flags has to deal with the RTS field separately.
constexpr std::uint32_t kFlowFlags = lineflag::kOutxCtsFlow | lineflag::kOutX | lineflag::kInX;

// SET-CONTROL values that report the flow setting (outbound/both): none, XON/XOFF, hardware,
// and the DCD, DTR and DSR variants.
bool isFlowValue(std::uint32_t v) {
    // Flow, DTR, RTS and break share one command code, so send() and reply() both rely on this
    // test to decide which control values take part in the count of awaited answers.
    return (v >= kFlowNone && v <= kFlowHardware) || (v >= 17 && v <= 19);
}

} // namespace

// The option's flow setting applies to both directions ("outbound/both"); the inbound-only
// values are left alone because servers disagree on them. So, as with termios, either hardware
// bit asks for hardware flow both ways, and either XON/XOFF bit for XON/XOFF both ways; asking
// for both kinds at once cannot be expressed. 1.5 stop bits are refused as well: servers leave
// the command unanswered on devices that lack it, and the caller would only see a time-out.
std::optional<std::vector<Request>> requestsFor(const LineSettings &s) {
    const std::uint32_t f = s.flags;
    // Everything is checked before the first command is built, so a caller gets a complete list or
    // none, never half a configuration.
    if (s.baudRate == 0 || s.byteSize < 5 || s.byteSize > 8 || s.parity > 4 ||
        (s.stopBits != kOneStopBit && s.stopBits != kTwoStopBits) || lineflag::beyondTermios(f) ||
        (wantsHardwareFlow(f) && wantsSoftwareFlow(f))) {
        return std::nullopt;
    }
    std::vector<Request> out;
    out.push_back({kSetBaudRate, s.baudRate});
    out.push_back({kSetDataSize, s.byteSize});
    // LineSettings counts parity from 0 and the option from 1: 2 goes out as 3, kParityEven.
    // settingsFrom() undoes the shift.
    out.push_back({kSetParity, static_cast<std::uint32_t>(s.parity + 1)});
    out.push_back({kSetStopSize, s.stopBits == kTwoStopBits ? kStopTwo : kStopOne});
    const bool hardware = wantsHardwareFlow(f);
    out.push_back({kSetControl, hardware               ? kFlowHardware
                                : wantsSoftwareFlow(f) ? kFlowXonXoff
                                                       : kFlowNone});
    // Any nonzero DTR mode is sent as plain on, because the command carries just a level.
    // settingsFrom() gets the finer mode back from the kept settings.
    out.push_back({kSetControl, (f & lineflag::kDtrControlMask) != 0 ? kDtrOn : kDtrOff});
    if (!hardware) { // under hardware flow the server drives RTS
        out.push_back({kSetControl, (f & lineflag::kRtsControlMask) != 0 ? kRtsOn : kRtsOff});
    }
    return out;
}

namespace {

// One request held against what the server confirmed for its field, in words for a message.
struct FieldCheck {
    // True by default so that the empty result check() gives for commands without a compared field
    // never counts as a mismatch.
    bool agrees = true;
    std::string field;
    std::string asked;
    std::string confirmed; // "nothing" for a field never confirmed
};

// Values outside 1 to 5 are printed as numbers, which also keeps the table index in bounds: 3
// gives index 2, "even".
std::string parityWord(std::uint32_t v) {
    static const char *const kWords[] = {"none", "odd", "even", "mark", "space"};
    return v >= kParityNone && v <= kParitySpace ? kWords[v - kParityNone] : std::to_string(v);
}

std::string stopWord(std::uint32_t v) {
    return v == kStopOne          ? "1"
           : v == kStopTwo        ? "2"
           : v == kStopOneAndHalf ? "1.5"
                                  : std::to_string(v);
}

std::string flowWord(std::uint32_t v) {
    return v == kFlowNone       ? "none"
           : v == kFlowXonXoff  ? "XON/XOFF"
           : v == kFlowHardware ? "hardware"
                                : "value " + std::to_string(v);
}

// Widens the confirmed value to 32 bits so that one comparison serves the baud rate, the one-byte
// fields and the modem lines, where a bool becomes 0 or 1. An empty field disagrees.
template<typename T, typename Words>
FieldCheck against(const char *field, std::uint32_t asked, const std::optional<T> &got,
                   Words words) {
    const bool agrees = got.has_value() && static_cast<std::uint32_t>(*got) == asked;
    return {agrees, field, words(asked),
            got ? words(static_cast<std::uint32_t>(*got)) : std::string("nothing")};
}

FieldCheck check(const Confirmed &c, const Request &r) {
    const auto number = [](std::uint32_t v) { return std::to_string(v); };
    const auto onOff = [](std::uint32_t v) { return std::string(v != 0 ? "on" : "off"); };
    switch (r.command) {
    case kSetBaudRate:
        return against("baud rate", r.value, c.baudRate, number);
    case kSetDataSize:
        return against("data bits", r.value, c.dataSize, number);
    case kSetParity:
        return against("parity", r.value, c.parity, parityWord);
    case kSetStopSize:
        return against("stop bits", r.value, c.stopSize, stopWord);
    case kSetControl:
        if (r.value == kDtrOn || r.value == kDtrOff || r.value == kRtsOn || r.value == kRtsOff) {
            // A modem line never confirmed agrees: servers on devices without them stay silent.
            const bool dtr = r.value == kDtrOn || r.value == kDtrOff;
            const std::optional<bool> &line = dtr ? c.dtr : c.rts;
            // The request holds a command value such as 8 for DTR on, while the confirmed line is
            // a bool, so the request is reduced to 1 or 0 before the two are compared.
            const std::uint32_t asked = r.value == kDtrOn || r.value == kRtsOn ? 1 : 0;
            FieldCheck f = against(dtr ? "DTR" : "RTS", asked, line, onOff);
            f.agrees = f.agrees || !line;
            return f;
        }
        return against("flow control", r.value, c.flow, flowWord);
    default:
        return {};
    }
}

} // namespace

// Uses the same check() as mismatch(), so the verdict and the message cannot drift apart. An empty
// list is confirmed trivially.
bool confirms(const Confirmed &c, const std::vector<Request> &requests) {
    return std::all_of(requests.begin(), requests.end(),
                       [&](const Request &r) { return check(c, r).agrees; });
}

std::string mismatch(const Confirmed &c, const std::vector<Request> &requests) {
    std::string text;
    for (const Request &r : requests) {
        const FieldCheck f = check(c, r);
        if (!f.agrees) {
            text += (text.empty() ? "" : "; ") + f.field + " " + f.asked + " asked, " +
                    f.confirmed + " confirmed";
        }
    }
    return text;
}

// Starts from the kept settings and overwrites just what has been confirmed, so a field without a
// reply keeps its old value. The flow step has to precede the RTS step, which depends on its
// result.
LineSettings settingsFrom(const Confirmed &c, const LineSettings &kept) {
    LineSettings s = kept;
    s.flags |= lineflag::kBinary;
    if (c.baudRate) {
        s.baudRate = *c.baudRate;
    }
    if (c.dataSize) {
        s.byteSize = *c.dataSize;
    }
    // Confirmed can be filled by any caller, so the range is tested here as well: a 0 would
    // otherwise wrap to 255 in the subtraction.
    if (c.parity && *c.parity >= kParityNone && *c.parity <= kParitySpace) {
        s.parity = static_cast<std::uint8_t>(*c.parity - 1);
    }
    if (c.stopSize) {
        // The value 1 is the LineSettings code for 1.5 stop bits. requestsFor() refuses to ask for
        // it, but a server may still report it.
        s.stopBits = *c.stopSize == kStopTwo          ? kTwoStopBits
                     : *c.stopSize == kStopOneAndHalf ? std::uint8_t{1}
                                                      : kOneStopBit;
    }
    // Falls back to the kept setting so that the RTS step below knows who drives the line even
    // when flow was never confirmed.
    bool hardware = wantsHardwareFlow(kept.flags);
    if (c.flow) {
        hardware = *c.flow == kFlowHardware;
        const bool software = *c.flow == kFlowXonXoff;
        // The flags are rewritten only if the kept ones do not already ask for this kind of flow.
        // Kept settings with just one of the two hardware bits therefore come back unchanged
        // instead of gaining the other.
        if (hardware && !wantsHardwareFlow(kept.flags)) {
            // The RTS modes share one field, so it is cleared before the handshake value goes in;
            // otherwise the bits of the old mode would mix with it.
            s.flags = (s.flags & ~(kFlowFlags | lineflag::kRtsControlMask)) |
                      lineflag::kOutxCtsFlow | lineflag::kRtsControlHandshake;
        } else if (software && !wantsSoftwareFlow(kept.flags)) {
            s.flags = (s.flags & ~kFlowFlags) | lineflag::kOutX | lineflag::kInX;
            // RTS handshake is itself a request for hardware flow. Left in place next to XON/XOFF,
            // it would make settings that requestsFor() refuses. Other RTS modes stay.
            if ((s.flags & lineflag::kRtsControlMask) == lineflag::kRtsControlHandshake) {
                s.flags &= ~lineflag::kRtsControlMask;
            }
        } else if (!hardware && !software) {
            // Values 17 to 19 arrive here together with kFlowNone, so they too are reported with
            // neither hardware nor XON/XOFF flow.
            s.flags &= ~kFlowFlags;
            if ((s.flags & lineflag::kRtsControlMask) == lineflag::kRtsControlHandshake) {
                s.flags &= ~lineflag::kRtsControlMask;
            }
        }
    }
    if (c.dtr) {
        // The server tells only on or off. On keeps the mode from the kept settings if that was
        // nonzero and becomes plain enable if it was 0; off clears the field.
        const std::uint32_t dtr = kept.flags & lineflag::kDtrControlMask;
        s.flags &= ~lineflag::kDtrControlMask;
        if (*c.dtr) {
            s.flags |= dtr != 0 ? dtr : lineflag::kDtrControlEnable;
        }
    }
    // Under hardware flow a reported RTS level is ignored, since writing it would replace the
    // handshake mode with a fixed one.
    if (c.rts && !hardware) {
        s.flags &= ~lineflag::kRtsControlMask;
        if (*c.rts) {
            s.flags |= lineflag::kRtsControlEnable;
        }
    }
    return s;
}

Client::Client(telnet::CodecLimits limits)
    : codec_({telnet::kOptionBinary, telnet::kOptionSuppressGoAhead, telnet::kOptionComPort},
             {telnet::kOptionBinary, telnet::kOptionSuppressGoAhead}, limits) {
    // The callback holds this object's address, so a Client has to stay where it was constructed
    // for as long as its codec is used.
    codec_.setSubnegotiationHandler(
        [this](std::uint8_t option, const std::uint8_t *payload, std::size_t size) {
            onSubnegotiation(option, payload, size);
        });
}

void Client::start() {
    codec_.requestLocal(telnet::kOptionBinary);
    codec_.requestRemote(telnet::kOptionBinary);
    codec_.requestLocal(telnet::kOptionSuppressGoAhead);
    codec_.requestRemote(telnet::kOptionSuppressGoAhead);
    codec_.requestLocal(telnet::kOptionComPort);
}

bool Client::decode(const std::uint8_t *in, std::size_t size, std::vector<std::uint8_t> &out,
                    telnet::TelnetCodec::Clock::time_point now) {
    if (failed()) {
        return false;
    }
    // Lets position() and the purge reply, which run inside the codec's decode, see how much data
    // has come out so far. It points at the caller's vector, so it is cleared again before
    // returning.
    decodingInto_ = &out;
    decodeStart_ = out.size();
    codec_.decode(in, size, out, now);
    // Added only after the codec returns, because position() adds the current call's share itself
    // and would otherwise count it twice. Bytes that were already in out are not counted.
    dataDecoded_ += out.size() - decodeStart_;
    decodingInto_ = nullptr;
    return !failed();
}

void Client::send(const Request &request) {
    std::uint8_t payload[5] = {request.command};
    std::size_t size = 2;
    if (request.command == kSetBaudRate) {
        for (int i = 0; i < 4; ++i) {
            // Most significant byte first: 9600 is 0x2580 and goes out as 00 00 25 80.
            payload[1 + i] = static_cast<std::uint8_t>(request.value >> (24 - 8 * i));
        }
        size = 5;
    } else {
        payload[1] = static_cast<std::uint8_t>(request.value);
    }
    codec_.sendSubnegotiation(telnet::kOptionComPort, payload, size);
    // The break values 5 and 6 count as modem-line requests here too: they are not awaited, and
    // they reset no confirmed line.
    const bool modemLine = request.command == kSetControl && !isFlowValue(request.value) &&
                           request.value != kFlowQuery;
    if (modemLine) {
        // Its answer may come after those waited for, or never: until it comes, the line's
        // earlier answer says nothing about this request.
        if (request.value == kDtrOn || request.value == kDtrOff) {
            confirmed_.dtr.reset();
        } else if (request.value == kRtsOn || request.value == kRtsOff) {
            confirmed_.rts.reset();
        }
    }
    const bool mask = request.command == kSetLineStateMask || request.command == kSetModemStateMask;
    // The upper bound also protects the index, as awaiting_ has one slot per command code from 0
    // to kPurgeData.
    if (!modemLine && !mask && request.command <= kPurgeData) {
        ++awaiting_[request.command];
    }
}

// The counts are kept per command, so an unrequested reply to one command cannot use up the wait
// for another.
int Client::awaiting() const {
    int n = 0;
    for (const int a : awaiting_) {
        n += a;
    }
    return n;
}

// The failure lives in the codec alone, and failed() reads it from there. Callers must return
// right after this without storing anything from the reply.
void Client::protocolError(const std::string &what) {
    // The codec stops at this reply, so nothing the server sent after it is taken for data.
    codec_.cutOff("the server sent a malformed COM-PORT-OPTION reply (" + what + ")");
}

void Client::onSubnegotiation(std::uint8_t option, const std::uint8_t *payload, std::size_t size) {
    if (option != telnet::kOptionComPort) {
        return; // only negotiated options can carry meaning, and this is the only one we use
    }
    if (size == 0) {
        protocolError("empty");
        return;
    }
    const std::uint8_t code = payload[0];
    if (code <= kPurgeData) {
        return; // a request addressed to a server (a signature query, say): nothing for us
    }
    // Valid replies run from 100 to 112. The check also guarantees that the command passed on is 0
    // to 12, a valid index into awaiting_.
    if (code < kReplyOffset || code > kReplyOffset + kPurgeData) {
        protocolError("unknown code " + std::to_string(code));
        return;
    }
    reply(static_cast<std::uint8_t>(code - kReplyOffset), payload + 1, size - 1);
}

// Checks a reply, stores its value and lowers the count for its command. A malformed reply returns
// early, leaving both confirmed_ and awaiting_ as they were.
void Client::reply(std::uint8_t command, const std::uint8_t *value, std::size_t size) {
    const auto needs = [&](std::size_t want) {
        if (size != want) {
            protocolError("code " + std::to_string(command + kReplyOffset) + " with " +
                          std::to_string(size) + " value bytes");
            return false;
        }
        return true;
    };
    const auto inRange = [&](std::uint8_t v, std::uint8_t low, std::uint8_t high) {
        if (v < low || v > high) {
            protocolError("code " + std::to_string(command + kReplyOffset) + " value " +
                          std::to_string(v));
            return false;
        }
        return true;
    };
    // Says whether this reply may settle an awaited command; notifications and modem-line answers
    // clear it.
    bool counted = true;
    switch (command) {
    case kSignature:
        counted = false; // free text, nothing to act on
        break;
    case kSetBaudRate:
        if (!needs(4)) {
            return;
        }
        // Each byte is widened to unsigned before shifting, since a plain byte would promote to
        // signed int and a high first byte would reach the sign bit.
        confirmed_.baudRate = (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
                              (std::uint32_t{value[2]} << 8) | std::uint32_t{value[3]};
        break;
    case kSetDataSize:
        // The size test has to come first, because the range test reads value[0], which does not
        // exist in an empty reply.
        if (!needs(1) || !inRange(value[0], 5, 8)) {
            return;
        }
        confirmed_.dataSize = value[0];
        break;
    case kSetParity:
        if (!needs(1) || !inRange(value[0], kParityNone, kParitySpace)) {
            return;
        }
        confirmed_.parity = value[0];
        break;
    case kSetStopSize:
        if (!needs(1) || !inRange(value[0], kStopOne, kStopOneAndHalf)) {
            return;
        }
        confirmed_.stopSize = value[0];
        break;
    case kSetControl: {
        if (!needs(1) || !inRange(value[0], 0, 19)) {
            return;
        }
        const std::uint8_t v = value[0];
        // A DTR or RTS answer carries the same command code as a flow answer. Counting it would
        // end the wait for the flow setting too early.
        counted = isFlowValue(v);
        if (counted) {
            confirmed_.flow = v;
        } else if (v == kDtrOn || v == kDtrOff) {
            confirmed_.dtr = v == kDtrOn;
        } else if (v == kRtsOn || v == kRtsOff) {
            confirmed_.rts = v == kRtsOn;
        }
        // Other values (break state, inbound flow, a query echoed back by a server that does
        // not know the answer) change nothing we report.
        break;
    }
    case kNotifyLineState:
        if (!needs(1)) {
            return;
        }
        lineState_ = value[0];
        noteLineState(value[0]);
        counted = false;
        break;
    case kNotifyModemState:
        if (!needs(1)) {
            return;
        }
        // Must run before modemState_ is overwritten, as it finds the changes by comparing the new
        // state with the stored one.
        noteModemState(value[0]);
        modemState_ = value[0];
        counted = false;
        break;
    case kFlowControlSuspend:
    case kFlowControlResume:
        counted = false;
        break;
    case kPurgeData:
        if (!needs(1)) {
            return;
        }
        if (decodingInto_ != nullptr) {
            // This is an offset into the caller's vector, including bytes it held before this
            // call, and not a position in the whole stream.
            purgedUpTo_ = decodingInto_->size();
        }
        break;
    default: // the mask confirmations carry the value asked for
        if (!needs(1)) {
            return;
        }
        break;
    }
    // The test for a positive count keeps unrequested reports and mask confirmations, which send()
    // never counts, from driving a slot negative and so hiding another command's wait in
    // awaiting().
    if (counted && awaiting_[command] > 0) {
        --awaiting_[command];
    }
}

std::uint64_t Client::position() const {
    // With 100 bytes from earlier calls, an out that began at 10 bytes and now holds 14 gives 104.
    const std::size_t decoded = decodingInto_ != nullptr ? decodingInto_->size() - decodeStart_ : 0;
    return dataDecoded_ + decoded;
}

void Client::noteModemState(std::uint8_t state) {
    struct Line {
        std::uint8_t level;
        std::uint8_t delta;
        LineSignal signal;
    };
    static constexpr Line kLines[] = {
        {kModemCts, kModemDeltaCts, LineSignal::Cts},
        {kModemDsr, kModemDeltaDsr, LineSignal::Dsr},
        {kModemDcd, kModemDeltaDcd, LineSignal::Dcd},
        {kModemRi, kModemRiTrailingEdge, LineSignal::Ri},
    };
    const std::uint64_t at = position();
    for (const Line &line : kLines) {
        const bool was = (modemState_ & line.level) != 0;
        const bool is = (state & line.level) != 0;
        // With CTS on before, state 0x11 has the level still on and its delta bit set, so CTS off
        // and then CTS on are reported at one position; their order in the list is what tells them
        // apart.
        if (was == is && (state & line.delta) != 0) {
            // Changed and back between two notifications: a pulse.
            lineReports_.push_back({lineLevelKind(line.signal, !was), at, false});
            lineReports_.push_back({lineLevelKind(line.signal, was), at, false});
        } else if (was != is) {
            // A changed level is reported whether or not the server set the delta bit.
            lineReports_.push_back({lineLevelKind(line.signal, is), at, false});
        }
    }
}

void Client::noteLineState(std::uint8_t state) {
    // Bits outside this table produce no report, though lineState_ still keeps them. One
    // notification with several error bits gives one report per bit, in table order.
    static constexpr std::pair<std::uint8_t, LineEventKind> kErrors[] = {
        {kLineOverrun, LineEventKind::Overrun},
        {kLineBreak, LineEventKind::Break},
        {kLineParity, LineEventKind::Parity},
        {kLineFraming, LineEventKind::Framing},
    };
    const std::uint64_t at = position();
    for (const auto &[bit, kind] : kErrors) {
        if ((state & bit) == 0) {
            continue;
        }
        // A damaged byte is the byte received last (none yet: placed before the first); an
        // overrun lost bytes, and a break may or may not come as a byte: before the next one.
        const bool onByte =
            (kind == LineEventKind::Parity || kind == LineEventKind::Framing) && at > 0;
        // After 5 bytes a parity error is placed on position 4 and an overrun before position 5.
        // The test for at above 0 keeps the subtraction from wrapping.
        lineReports_.push_back({kind, onByte ? at - 1 : at, onByte});
    }
}

void Client::takeLineReports(std::vector<PlacedLineReport> &out) {
    // Reports are handed over once and then dropped here. Their positions count from the start of
    // the stream, so they stay valid across decode() calls.
    out.insert(out.end(), lineReports_.begin(), lineReports_.end());
    lineReports_.clear();
}

} // namespace vexlor::rfc2217
