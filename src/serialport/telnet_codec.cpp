/*
 * Splits a received Telnet stream into plain data and commands, carrying its place in a sequence
 * from one decode() call to the next. decode() copies runs of data straight through, charges
 * command bytes to a budget through spend(), and passes option verbs to negotiate() and finished
 * subnegotiations to the handler. Answers, our own requests and our subnegotiations share one
 * queue, outgoing_, in the order they are made. The first fail() is final, because decode() tests
 * it before each step.
 */
#include "serialport/telnet_codec.h"

#include <algorithm>
#include <utility>

namespace vexlor::telnet {

// data must not point into out, since growing out can move the bytes being read. For example 41 FF
// 42 is appended as 41 FF FF 42.
void encodeData(const std::uint8_t *data, std::size_t count, std::vector<std::uint8_t> &out) {
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(data[i]);
        if (data[i] == kIac) {
            out.push_back(kIac);
        }
    }
}

TelnetCodec::TelnetCodec(std::vector<std::uint8_t> localOptions,
                         std::vector<std::uint8_t> remoteOptions, CodecLimits limits)
    : limits_(limits)
    , budget_(static_cast<double>(limits.burst)) {
    // options_ has 256 entries, one for each value of a std::uint8_t, so no lookup by option needs
    // a range check.
    for (const std::uint8_t option : localOptions) {
        options_[option].localAllowed = true;
    }
    for (const std::uint8_t option : remoteOptions) {
        options_[option].remoteAllowed = true;
    }
}

void TelnetCodec::requestLocal(std::uint8_t option) {
    Option &o = options_[option];
    // Acting only from No makes a repeated request silent while one is pending or the option is
    // on. WantYes lets negotiate() take the peer's DO as the reply to this WILL and send nothing
    // back.
    if (o.localAllowed && o.local == Q::No) {
        o.local = Q::WantYes;
        sendCommand(kWill, option);
    }
}

void TelnetCodec::requestRemote(std::uint8_t option) {
    Option &o = options_[option];
    if (o.remoteAllowed && o.remote == Q::No) {
        o.remote = Q::WantYes;
        sendCommand(kDo, option);
    }
}

bool TelnetCodec::localEnabled(std::uint8_t option) const {
    return options_[option].local == Q::Yes;
}

bool TelnetCodec::remoteEnabled(std::uint8_t option) const {
    return options_[option].remote == Q::Yes;
}

bool TelnetCodec::localRefused(std::uint8_t option) const {
    return options_[option].localRefused;
}

bool TelnetCodec::remoteRefused(std::uint8_t option) const {
    return options_[option].remoteRefused;
}

void TelnetCodec::sendCommand(std::uint8_t verb, std::uint8_t option) {
    outgoing_.insert(outgoing_.end(), {kIac, verb, option});
}

void TelnetCodec::sendSubnegotiation(std::uint8_t option, const std::uint8_t *payload,
                                     std::size_t size) {
    outgoing_.insert(outgoing_.end(), {kIac, kSb, option});
    // Only the payload is escaped; the framing IACs stay single so that the peer reads them as
    // commands.
    encodeData(payload, size, outgoing_);
    outgoing_.insert(outgoing_.end(), {kIac, kSe});
}

// The receiving half of RFC 1143: the peer's WILL/WONT move the remote side of an option, its
// DO/DONT the local side. An answer is sent only when the state changes, which is what keeps
// two implementations of these rules from answering each other for ever.
void TelnetCodec::negotiate(std::uint8_t verb, std::uint8_t option) {
    Option &o = options_[option];
    const bool remoteSide = verb == kWill || verb == kWont;
    const bool on = verb == kWill || verb == kDo;
    // The references pick one side, so the switches below serve both. A peer's DO works on local
    // and is answered WILL or WONT; its WILL works on remote and is answered DO or DONT.
    Q &q = remoteSide ? o.remote : o.local;
    const bool allowed = remoteSide ? o.remoteAllowed : o.localAllowed;
    bool &refused = remoteSide ? o.remoteRefused : o.localRefused;
    const std::uint8_t yes = remoteSide ? kDo : kWill;
    const std::uint8_t no = remoteSide ? kDont : kWont;

    if (on) {
        switch (q) {
        case Q::No:
            if (allowed) {
                q = Q::Yes;
                sendCommand(yes, option);
            } else {
                // The state stays No, so each repeated offer is refused again; the budget and
                // maxOutgoing bound how long that can go on.
                sendCommand(no, option);
            }
            break;
        case Q::Yes:
            break;
        case Q::WantNo: // our "no" was answered "yes": the peer is wrong, the option stays off
            q = Q::No;
            break;
        case Q::WantYes:
            // The peer accepted our request. What we sent already stands as our half, so nothing
            // more goes out.
            q = Q::Yes;
            break;
        }
    } else {
        switch (q) {
        case Q::No:
            break;
        case Q::Yes:
            q = Q::No;
            refused = true;
            // Switching off an option that was on has to be acknowledged; the other cases of this
            // switch send nothing.
            sendCommand(no, option);
            break;
        case Q::WantNo:
            q = Q::No;
            break;
        case Q::WantYes:
            q = Q::No;
            refused = true;
            break;
        }
    }
}

// The first call only starts the clock, as the budget is already full. With the default limits,
// 1000 units left and half a second passed give 1000 + 2048 = 3048, capped at 16384. A time no
// later than the last refill adds nothing.
bool TelnetCodec::spend(Clock::time_point now, unsigned units) {
    if (!clockStarted_) {
        clockStarted_ = true;
        refilled_ = now;
    } else if (now > refilled_) {
        const double seconds = std::chrono::duration<double>(now - refilled_).count();
        budget_ = std::min(static_cast<double>(limits_.burst),
                           budget_ + seconds * static_cast<double>(limits_.perSecond));
        refilled_ = now;
    }
    if (budget_ < units) {
        fail("the server sends more Telnet negotiation than data allows (flooding)");
        return false;
    }
    budget_ -= units;
    return true;
}

void TelnetCodec::fail(std::string reason) {
    // A non-empty failure_ is also the failed flag, so a reason must not be empty.
    if (failure_.empty()) {
        failure_ = std::move(reason);
    }
}

bool TelnetCodec::decode(const std::uint8_t *in, std::size_t size, std::vector<std::uint8_t> &out,
                         Clock::time_point now) {
    for (std::size_t i = 0; i < size && !failed(); ++i) {
        const std::uint8_t b = in[i];
        if (state_ == State::Data) {
            // The common case stays a tight copy up to the next IAC.
            const std::uint8_t *end = in + size;
            const std::uint8_t *iac = std::find(in + i, end, kIac);
            out.insert(out.end(), in + i, iac);
            // i lands on the IAC and the loop's ++i steps past it. In 41 42 FF FB two bytes are
            // copied, i becomes 2, and FB is read next in State::Iac. Without an IAC, i becomes
            // size and the loop ends.
            i = static_cast<std::size_t>(iac - in);
            if (iac != end) {
                state_ = State::Iac;
            }
            continue;
        }
        if (state_ == State::Iac && b == kIac) {
            out.push_back(kIac); // an escaped 0xFF is data and costs nothing
            state_ = State::Data;
            continue;
        }
        // A command's IAC is paid for with the command byte after it.
        if (!spend(now, state_ == State::Iac ? 2 : 1)) {
            break;
        }
        switch (state_) {
        case State::Data:
            break;
        case State::Iac:
            if (b == kWill || b == kWont || b == kDo || b == kDont) {
                verb_ = b;
                state_ = State::Negotiate;
            } else if (b == kSb) {
                state_ = State::SbOption;
            } else if (b >= kSe) {
                state_ = State::Data; // NOP, GA, a stray SE and the like carry nothing for us
            } else {
                fail("the server sent a malformed Telnet command (IAC " + std::to_string(b) + ")");
            }
            break;
        case State::Negotiate:
            negotiate(verb_, b);
            state_ = State::Data;
            break;
        case State::SbOption:
            subOption_ = b;
            sub_.clear();
            state_ = State::Sb;
            break;
        case State::Sb:
            if (b == kIac) {
                state_ = State::SbIac;
            } else if (sub_.size() >= limits_.maxSubnegotiation) {
                fail("the server sent an overlong Telnet subnegotiation");
            } else {
                sub_.push_back(b);
            }
            break;
        case State::SbIac:
            if (b == kIac) {
                if (sub_.size() >= limits_.maxSubnegotiation) {
                    fail("the server sent an overlong Telnet subnegotiation");
                } else {
                    sub_.push_back(kIac);
                    state_ = State::Sb;
                }
            } else if (b == kSe) {
                state_ = State::Data;
                if (handler_) {
                    // The pointer is into sub_, which the next subnegotiation overwrites, so a
                    // handler must copy what it keeps.
                    handler_(subOption_, sub_.data(), sub_.size());
                }
            } else {
                fail("the server sent a malformed Telnet subnegotiation (IAC " + std::to_string(b) +
                     " inside it)");
            }
            break;
        }
        // Counts everything queued, including what the caller or handler added, and is tested only
        // after a command byte.
        if (outgoing_.size() > limits_.maxOutgoing) {
            fail("the server negotiates without reading the answers");
        }
    }
    // On false, out still holds the data decoded before the fault.
    return !failed();
}

} // namespace vexlor::telnet
