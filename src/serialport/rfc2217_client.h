#pragma once
// The client side of the Telnet COM-PORT-OPTION (RFC 2217) as pure code: it keeps the Telnet
// codec, turns line settings into the option's commands, and tracks what the server confirmed.
// The socket, the clock and the waiting belong to the caller (tcp_serial_port_posix.cpp).
//
// Principles of operation
// - start() offers the options a serial port needs: binary both ways, no go-ahead, and
//   COM-PORT-OPTION on our side. The server answers with DO COM-PORT-OPTION (usable()) or
//   refuses it (refused()).
// - Every command the client sends is answered by the server with the command's code plus 100
//   and the value now in force, which may differ from the value asked for. A reply updates
//   confirmed() whether or not a command is waiting for it: a server may report a change made by
//   somebody else. awaiting() counts the commands whose answer has not come yet.
// - NOTIFY-LINESTATE and NOTIFY-MODEMSTATE update lineState() and modemState() and become line
//   reports (takeLineReports): each modem input that changed level (or pulsed, as its delta bit
//   says with the level back where it was), and each break, parity, framing and overrun error.
//   The first notification's levels count as changes from all off. A report is placed by the
//   data decoded before it: a modem change before the next byte, an error on the byte before it
//   (the option does not say which byte was damaged; a server notices it after receiving it).
// - A reply that is not a well-formed reply of the option (unknown code, wrong size, a value
//   out of range) fails the client like any other framing fault: failed(), failure(), and the
//   decode() that met it delivers no data from after it.

#include "serialport/serial_port.h"
#include "serialport/telnet_codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexlor::rfc2217 {

// Client command codes; the server's replies are these plus kReplyOffset.
enum Command : std::uint8_t {
    kSignature = 0,
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kNotifyLineState = 6,
    kNotifyModemState = 7,
    kFlowControlSuspend = 8,
    kFlowControlResume = 9,
    kSetLineStateMask = 10,
    kSetModemStateMask = 11,
    kPurgeData = 12,
};
inline constexpr std::uint8_t kReplyOffset = 100;

// SET-PARITY values.
inline constexpr std::uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3, kParityMark = 4,
                              kParitySpace = 5;
// SET-STOPSIZE values.
inline constexpr std::uint8_t kStopOne = 1, kStopTwo = 2, kStopOneAndHalf = 3;
// SET-CONTROL values used here.
inline constexpr std::uint8_t kFlowQuery = 0, kFlowNone = 1, kFlowXonXoff = 2, kFlowHardware = 3;
inline constexpr std::uint8_t kBreakOn = 5, kBreakOff = 6;
inline constexpr std::uint8_t kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
// NOTIFY-LINESTATE bits.
inline constexpr std::uint8_t kLineBreak = 0x10, kLineFraming = 0x08, kLineParity = 0x04,
                              kLineOverrun = 0x02;
// NOTIFY-MODEMSTATE bits: the levels, and the changes since the last notification.
inline constexpr std::uint8_t kModemDcd = 0x80, kModemRi = 0x40, kModemDsr = 0x20, kModemCts = 0x10,
                              kModemDeltaDcd = 0x08, kModemRiTrailingEdge = 0x04,
                              kModemDeltaDsr = 0x02, kModemDeltaCts = 0x01;
// The masks asked for at open: every modem bit, and the line state's errors.
inline constexpr std::uint8_t kModemMaskAll = 0xFF;
inline constexpr std::uint8_t kLineMaskErrors =
    kLineBreak | kLineFraming | kLineParity | kLineOverrun;
// PURGE-DATA values.
inline constexpr std::uint8_t kPurgeReceive = 1, kPurgeTransmit = 2, kPurgeBoth = 3;

// One command: its code and its value (four bytes for the baud rate, one for everything else).
struct Request {
    Command command;
    std::uint32_t value;
    bool operator==(const Request &) const = default;
};

// The commands that put settings into force on the server, in the order they are sent, or
// nothing when the option cannot express them (the caller reports EINVAL). Fields the option
// does not carry (parity checking, the XON/XOFF characters and limits, DSR sensitivity) are not
// sent; the port keeps and reports them as set.
std::optional<std::vector<Request>> requestsFor(const LineSettings &settings);

// The values a server has confirmed; a field is empty until its first reply.
struct Confirmed {
    std::optional<std::uint32_t> baudRate;
    std::optional<std::uint8_t> dataSize;
    std::optional<std::uint8_t> parity;
    std::optional<std::uint8_t> stopSize;
    std::optional<std::uint8_t> flow; // kFlowNone, kFlowXonXoff or kFlowHardware
    std::optional<bool> dtr;
    std::optional<bool> rts;
};

// True when the confirmed values are what requests asked for (fields never confirmed count as
// agreeing only for the modem lines, which some servers do not answer for a device without them).
bool confirms(const Confirmed &confirmed, const std::vector<Request> &requests);

// What the server got wrong, for the user: each field confirmed differently from what requests
// asked for, e.g. "baud rate 9600 asked, 0 confirmed; parity even asked, none confirmed".
// Empty when confirms() holds.
std::string mismatch(const Confirmed &confirmed, const std::vector<Request> &requests);

// The settings as the server has them: the framing and flow from confirmed, everything the
// option does not carry from kept.
LineSettings settingsFrom(const Confirmed &confirmed, const LineSettings &kept);

// A line report from a notification, placed in the whole stream of data decoded: onByte says it
// is about the byte at position, otherwise it came before the byte at position.
struct PlacedLineReport {
    LineEventKind kind;
    std::uint64_t position;
    bool onByte;
    bool operator==(const PlacedLineReport &) const = default;
};

class Client {
public:
    explicit Client(telnet::CodecLimits limits = {});

    void start();

    // Decodes bytes from the server; data is appended to out. False once failed.
    bool decode(const std::uint8_t *in, std::size_t size, std::vector<std::uint8_t> &out,
                telnet::TelnetCodec::Clock::time_point now);

    // Queues one command. Modem-line and mask commands are not counted in awaiting(): servers on
    // devices without modem lines leave them unanswered, and some never answer a mask.
    void send(const Request &request);

    // Commands and negotiation answers to send, in order; the caller erases what it sent.
    std::vector<std::uint8_t> &outgoing() { return codec_.outgoing(); }

    bool usable() const { return codec_.localEnabled(telnet::kOptionComPort); }
    bool refused() const { return codec_.localRefused(telnet::kOptionComPort); }
    int awaiting() const;
    const Confirmed &confirmed() const { return confirmed_; }
    std::uint8_t lineState() const { return lineState_; }
    std::uint8_t modemState() const { return modemState_; }
    // The size out had (in the last decode() that saw one) when a PURGE-DATA confirmation
    // arrived: data before it was sent before the server purged.
    std::size_t purgedUpTo() const { return purgedUpTo_; }
    // Appends the line reports of the notifications decoded since the last call, oldest first.
    void takeLineReports(std::vector<PlacedLineReport> &out);
    // Data bytes decoded so far, all calls together.
    std::uint64_t dataDecoded() const { return dataDecoded_; }

    bool failed() const { return codec_.failed(); }
    std::string failure() const { return codec_.failure(); }

private:
    void onSubnegotiation(std::uint8_t option, const std::uint8_t *payload, std::size_t size);
    void reply(std::uint8_t code, const std::uint8_t *value, std::size_t size);
    void protocolError(const std::string &what);
    void noteModemState(std::uint8_t state);
    void noteLineState(std::uint8_t state);
    std::uint64_t position() const;

    telnet::TelnetCodec codec_;
    Confirmed confirmed_;
    int awaiting_[kPurgeData + 1] = {};
    std::uint8_t lineState_ = 0;
    std::uint8_t modemState_ = 0;
    const std::vector<std::uint8_t> *decodingInto_ = nullptr;
    std::size_t purgedUpTo_ = 0;
    std::uint64_t dataDecoded_ = 0; // before the current decode()
    std::size_t decodeStart_ = 0;   // out's size when the current decode() began
    std::vector<PlacedLineReport> lineReports_;
};

} // namespace vexlor::rfc2217
