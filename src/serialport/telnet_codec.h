#pragma once
// Telnet framing for a serial port reached over the network: no sockets here, only bytes in and
// bytes out, so that every path (split sequences, hostile input) can be driven from a table.
//
// Principles of operation
// - decode() turns received bytes into data bytes and acts on the Telnet commands among them:
//   option negotiation is answered at once (the answers queue in outgoing()), a completed
//   subnegotiation is handed to the handler. A sequence split across two decode() calls is
//   carried over in the codec's state.
// - encodeData() doubles 0xFF in data; subnegotiation payloads are escaped the same way.
// - Options are negotiated by the rules of RFC 1143 (one state per option and side, no
//   answer to an answer), so that a well-behaved peer can never make us loop. Only the options
//   given to the constructor are ever agreed to; everything else is refused.
// - Nothing from the peer is trusted: a subnegotiation longer than a fixed limit, a command byte
//   that Telnet does not define, or more negotiation than the budget allows cuts the codec off.
//   From then on failed() is true, failure() says why, and decode() consumes nothing. The
//   decode() that meets the fault stops at it: no data after it reaches the caller, however the
//   peer's bytes were split. A handler that finds a subnegotiation's payload malformed cuts the
//   codec off the same way (cutOff()).
//
// Answers wait in outgoing() until the caller sends them; a peer that negotiates without ever
// reading our answers fills it past maxOutgoing and is cut off as well.
//
// Budget. Every byte that is not data costs one unit. The budget starts full at `burst` units
// and refills at `perSecond` units a second of the caller's clock (decode() takes the time so
// that tests can drive it). A server that announces modem lines, confirms settings and
// negotiates a handful of options never comes near it; one that streams negotiation does.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexlor::telnet {

inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kNop = 241;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

inline constexpr std::uint8_t kOptionBinary = 0;
inline constexpr std::uint8_t kOptionEcho = 1;
inline constexpr std::uint8_t kOptionSuppressGoAhead = 3;
inline constexpr std::uint8_t kOptionComPort = 44;

// Appends data to out with every 0xFF doubled.
void encodeData(const std::uint8_t *data, std::size_t count, std::vector<std::uint8_t> &out);

struct CodecLimits {
    std::size_t maxSubnegotiation = 256; // payload bytes, after unescaping
    std::size_t burst = 16 * 1024;       // budget units available at once
    std::size_t perSecond = 4 * 1024;    // budget units regained per second
    std::size_t maxOutgoing = 64 * 1024; // bytes of answers the peer has not taken yet
};

class TelnetCodec {
public:
    using Clock = std::chrono::steady_clock;
    // Called for each complete subnegotiation with the option and the unescaped payload.
    using SubnegotiationHandler =
        std::function<void(std::uint8_t option, const std::uint8_t *payload, std::size_t size)>;

    // localOptions: options we agree to perform (the peer's DO is answered WILL);
    // remoteOptions: options we agree to let the peer perform (its WILL is answered DO).
    TelnetCodec(std::vector<std::uint8_t> localOptions, std::vector<std::uint8_t> remoteOptions,
                CodecLimits limits = {});

    void setSubnegotiationHandler(SubnegotiationHandler handler) { handler_ = std::move(handler); }

    // Asks the peer for an option on our side (WILL) or on its side (DO). Only options the
    // constructor accepted may be asked for; others are ignored.
    void requestLocal(std::uint8_t option);
    void requestRemote(std::uint8_t option);

    // Decodes size bytes at in. Data bytes go to out (a vector, so nothing is ever dropped);
    // returns false once the codec has failed. now is the time of the call for the budget.
    bool decode(const std::uint8_t *in, std::size_t size, std::vector<std::uint8_t> &out,
                Clock::time_point now);

    // Queues IAC SB option payload IAC SE with the payload escaped.
    void sendSubnegotiation(std::uint8_t option, const std::uint8_t *payload, std::size_t size);

    // Bytes to send to the peer: negotiation answers and queued subnegotiations. The caller
    // sends from the front and erases what was sent.
    std::vector<std::uint8_t> &outgoing() { return outgoing_; }

    bool localEnabled(std::uint8_t option) const;
    bool remoteEnabled(std::uint8_t option) const;
    // True once the peer has refused (or later switched off) the option we asked for.
    bool localRefused(std::uint8_t option) const;
    bool remoteRefused(std::uint8_t option) const;

    // Fails the codec from the caller's side, with reason as failure(); the first reason stays.
    // Called from the subnegotiation handler, it ends the decode() under way after the
    // subnegotiation: the rest of that input is neither decoded nor delivered.
    void cutOff(std::string reason) { fail(std::move(reason)); }

    bool failed() const { return !failure_.empty(); }
    const std::string &failure() const { return failure_; }

private:
    // RFC 1143 states of one side of one option.
    enum class Q : std::uint8_t { No, Yes, WantNo, WantYes };
    enum class State : std::uint8_t { Data, Iac, Negotiate, Sb, SbOption, SbIac };

    struct Option {
        Q local = Q::No;
        Q remote = Q::No;
        bool localAllowed = false;
        bool remoteAllowed = false;
        bool localRefused = false;
        bool remoteRefused = false;
    };

    void negotiate(std::uint8_t verb, std::uint8_t option);
    void sendCommand(std::uint8_t verb, std::uint8_t option);
    bool spend(Clock::time_point now, unsigned units);
    void fail(std::string reason);

    Option options_[256];
    CodecLimits limits_;
    SubnegotiationHandler handler_;
    std::vector<std::uint8_t> outgoing_;
    std::vector<std::uint8_t> sub_;
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::uint8_t subOption_ = 0;
    double budget_;
    Clock::time_point refilled_{};
    bool clockStarted_ = false;
    std::string failure_;
};

} // namespace vexlor::telnet
