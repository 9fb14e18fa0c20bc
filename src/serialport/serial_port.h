#pragma once
// The serial layer: the few operations a monitor window needs from a serial port, shaped after
// what a capture session relies on and nothing more.
//
// Principles of operation
// - A port is opened by device name with exclusive access: a second open of a port that is
//   already open (by us or anyone honouring the lock) fails. The port session relies on this to
//   refuse a thru port equal to the monitored port.
// - Every call reports success or failure; after a failure lastError() says what kind of failure
//   it was, holds the system's own code (errno on POSIX) and, where the code cannot say it, a
//   sentence (a remote server that broke its protocol). An open returns the port or that same
//   value. Nothing throws.
// - read() follows the interval/total time-out rules of Timeouts; write() is one block write
//   bounded by the write time-outs. Both report the count actually transferred.
// - Threading: a port is used by one thread at a time. The host configures it, then hands it to
//   the capture loop; the hand-off ordering is the capture engine's business, not this layer's.
// - Waiting for input is each backend's business (port_waiter.h): a backend's ports carry what
//   its waiter needs behind an interface of that backend (POSIX: PosixWaitable, a descriptor to
//   poll), so no shared code ever sees a native handle.

#include "serialport/line_event.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vexlor {

// Line settings in the shape of the classic device-control block: explicit fields for the
// framing and one flag word for binary mode, parity checking, flow control and the modem lines.
struct LineSettings {
    std::uint32_t baudRate = 9600;
    std::uint8_t byteSize = 8; // data bits: 5..8
    std::uint8_t parity = 0;   // kNoParity, kOddParity, kEvenParity
    std::uint8_t stopBits = 0; // kOneStopBit or kTwoStopBits
    std::uint32_t flags = 0x0001;
    // Kept as reported by the port and written back unchanged.
    std::uint16_t xonLim = 0;
    std::uint16_t xoffLim = 0;
    char xonChar = 0x11;
    char xoffChar = 0x13;
    char errorChar = 0;
    char eofChar = 0;
    char evtChar = 0;

    bool operator==(const LineSettings &) const = default;
};

inline constexpr std::uint8_t kNoParity = 0;
inline constexpr std::uint8_t kOddParity = 1;
inline constexpr std::uint8_t kEvenParity = 2;
inline constexpr std::uint8_t kOneStopBit = 0;
inline constexpr std::uint8_t kTwoStopBits = 2;

// Bits of LineSettings::flags. The DTR and RTS controls are two-bit fields.
namespace lineflag {
inline constexpr std::uint32_t kBinary = 0x0001;
inline constexpr std::uint32_t kParity = 0x0002; // check parity on input
inline constexpr std::uint32_t kOutxCtsFlow = 0x0004;
inline constexpr std::uint32_t kOutxDsrFlow = 0x0008;
inline constexpr std::uint32_t kDtrControlMask = 0x0030;
inline constexpr std::uint32_t kDtrControlEnable = 0x0010;    // DTR on
inline constexpr std::uint32_t kDtrControlHandshake = 0x0020; // DTR follows input flow
inline constexpr std::uint32_t kDsrSensitivity = 0x0040;
inline constexpr std::uint32_t kTxContinueOnXoff = 0x0080;
inline constexpr std::uint32_t kOutX = 0x0100;
inline constexpr std::uint32_t kInX = 0x0200;
inline constexpr std::uint32_t kErrorChar = 0x0400;
inline constexpr std::uint32_t kNull = 0x0800;
inline constexpr std::uint32_t kRtsControlMask = 0x3000;
inline constexpr std::uint32_t kRtsControlEnable = 0x1000;    // RTS on
inline constexpr std::uint32_t kRtsControlHandshake = 0x2000; // RTS follows input flow
inline constexpr std::uint32_t kAbortOnError = 0x4000;

// Every bit above; any other in flags is a setting no backend knows.
inline constexpr std::uint32_t kKnown =
    kBinary | kParity | kOutxCtsFlow | kOutxDsrFlow | kDtrControlMask | kDsrSensitivity |
    kTxContinueOnXoff | kOutX | kInX | kErrorChar | kNull | kRtsControlMask | kAbortOnError;

// What a line driven through termios, or through a remote port's server, cannot do: a bit no
// backend knows, replacing bytes with errors, stripping nulls, aborting on errors, RTS toggled
// around each write, and the reserved value of the DTR field.
inline bool beyondTermios(std::uint32_t flags) {
    constexpr std::uint32_t kRtsToggle = 0x3000;
    constexpr std::uint32_t kDtrReserved = 0x0030;
    return (flags & ~kKnown) != 0 || (flags & (kErrorChar | kNull | kAbortOnError)) != 0 ||
           (flags & kRtsControlMask) == kRtsToggle || (flags & kDtrControlMask) == kDtrReserved;
}

// Hardware flow asked for: CTS watched on output, or RTS following input.
inline bool wantsHardwareFlow(std::uint32_t flags) {
    return (flags & kOutxCtsFlow) != 0 || (flags & kRtsControlMask) == kRtsControlHandshake;
}

// Whether the handshake of flags drives the line (LineSignal::Dtr or Rts) itself, so that a
// user's level would fight it: RTS under hardware flow, DTR under the DTR handshake.
inline bool handshakeOwns(std::uint32_t flags, LineSignal line) {
    if (line == LineSignal::Rts) {
        return wantsHardwareFlow(flags);
    }
    return line == LineSignal::Dtr && (flags & kDtrControlMask) == kDtrControlHandshake;
}

// The settings' DTR or RTS field set to enable or disable.
inline std::uint32_t withOutputLine(std::uint32_t flags, LineSignal line, bool on) {
    if (line == LineSignal::Dtr) {
        return (flags & ~kDtrControlMask) | (on ? kDtrControlEnable : 0u);
    }
    return (flags & ~kRtsControlMask) | (on ? kRtsControlEnable : 0u);
}

// XON/XOFF asked for in either direction.
inline bool wantsSoftwareFlow(std::uint32_t flags) {
    return (flags & (kOutX | kInX)) != 0;
}
} // namespace lineflag

// Time-outs in milliseconds. A read of n bytes returns when n bytes have arrived, when more than
// readInterval ms pass between two bytes (once one has arrived), or after
// readTotalConstant + n * readTotalMultiplier ms in all; 0 in a field disables that limit, so all
// zero waits for n bytes. readInterval 0xFFFFFFFF with both totals 0 returns at once with
// whatever has arrived. A write of m bytes gives up after writeTotalConstant +
// m * writeTotalMultiplier ms; bytes not transmitted by then are discarded, not counted.
struct Timeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;

    bool operator==(const Timeouts &) const = default;
};

enum PurgeFlags : unsigned {
    kPurgeTxAbort = 0x0001,
    kPurgeRxAbort = 0x0002,
    kPurgeTxClear = 0x0004,
    kPurgeRxClear = 0x0008,
};

// What kind of failure a port call met. Kinds are what a user can act on; code is the system's
// own number for it (errno on POSIX), shown alongside.
enum class PortErrorKind {
    None,
    NotFound,         // no such device
    PermissionDenied, // the device exists but may not be opened by this user
    Busy,             // another program (or this one) has the port open
    NotSerialDevice,  // the device is not a terminal/serial device
    DeviceGone,       // the device disappeared or hung up while open (unplugged adapter)
    InvalidSetting,   // the port cannot do the requested settings
    Other,
};

struct PortError {
    PortErrorKind kind = PortErrorKind::None;
    int code = 0;
    // A sentence for the user when kind and code cannot say it: a host name that does not
    // resolve, a remote server that broke its protocol. Empty for what the code says alone.
    std::string detail;

    PortError() = default;
    PortError(PortErrorKind errorKind, int errorCode, std::string sentence = {})
        : kind(errorKind)
        , code(errorCode)
        , detail(std::move(sentence)) {}

    bool failed() const { return kind != PortErrorKind::None; }
    // A few words for the user, e.g. "busy (in use)"; the system's text for Other.
    std::string describe() const;
    bool operator==(const PortError &) const = default;
};

// The kind the platform's code stands for, with the code kept (0 is no error).
PortError portErrorOf(int code);
// The system's own sentence for one of its codes (each backend defines it).
std::string systemErrorText(int code);

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // The settings in force. After a successful set they read back as set, field for field, for
    // as long as nobody else changes the device (the flag word always includes kBinary).
    virtual bool getLineSettings(LineSettings &settings) = 0;
    // Applies all fields at once, or none: anything the port cannot do fails the whole call with
    // InvalidSetting (code EINVAL on POSIX).
    virtual bool setLineSettings(const LineSettings &settings) = 0;
    virtual bool getTimeouts(Timeouts &timeouts) = 0;
    virtual bool setTimeouts(const Timeouts &timeouts) = 0;
    virtual bool purge(unsigned flags) = 0;

    // Reads up to maxBytes into buffer under the time-outs; got is the count read. A time-out is
    // a success (possibly with 0 bytes). When the port fails after some bytes arrived, those
    // bytes are returned as a success and the failure is reported by the next call; otherwise a
    // failure has got 0.
    virtual bool read(std::uint8_t *buffer, int maxBytes, int &got) = 0;
    // Writes count bytes in one block under the write time-outs; written is the count actually
    // transmitted. A time-out is a success with the partial count (possibly 0); a port error is
    // a failure, with lastError() set.
    virtual bool write(const std::uint8_t *data, int count, int &written) = 0;

    // True when a read would return at least one byte at once. Never blocks.
    virtual bool hasInput() = 0;

    // The forwarding path's pair: neither waits for anything (no time-outs, no drain). A port
    // that has hung up fails them (DeviceGone) once what it had received has been read.
    // Reads what has arrived, up to maxBytes; got 0 when nothing has.
    virtual bool readAvailable(std::uint8_t *buffer, int maxBytes, int &got);
    // Hands the device what it takes now; written is the count it took (possibly 0).
    virtual bool writeAvailable(const std::uint8_t *data, int count, int &written);
    // Whether the pair above really never waits. The default pair is made of the timed calls
    // (writeAvailable() is one write() under the write time-outs), so a caller that must not
    // block asks this first: with false, one writeAvailable() is a whole timed write.
    virtual bool forwardsWithoutWaiting() const { return false; }
    // Bytes handed to the device and not yet transmitted; 0 where the device cannot tell (it
    // then counts as having sent what it took). With purge(kPurgeTxClear) this lets a caller
    // follow a block out under its own deadline instead of waiting inside write().
    virtual int outputPending() { return 0; }

    // The failure of the last call that failed, with its detail when it has one.
    virtual PortError lastError() const = 0;

    // --- line watching (line_event.h) ---
    // Appends what the port has seen of its line since the last call, oldest first: changes of
    // the modem inputs (CTS, DSR, DCD, RI), breaks, damaged bytes and overruns, each placed by its
    // offset in what the latest read returned (LineReport), so the caller asks right after each
    // read (the capture loop: once per pass, after its reads). Never blocks; a port whose device
    // cannot tell (a pty) adds nothing and costs nothing.
    virtual void takeLineReports(std::vector<LineReport> &out) { (void)out; }
    // Whether the DTR and RTS fields of the line settings reach a line. False for a port that
    // takes them and changes nothing (a pseudo-terminal, a virtual port, a raw TCP port).
    virtual bool hasModemOutputs() const { return true; }

    // --- our outputs (the send line's line controls) ---
    // Sets DTR or RTS (line is LineSignal::Dtr or LineSignal::Rts) to a level at once, as the
    // settings' DTR or RTS field set to enable or disable would: the settings read back with that
    // field changed (a remote port's once its server has confirmed it). A device without modem
    // lines (a pty), a raw TCP port, a line the port cannot name, fail with the reason in
    // lastError(). Whether the handshake owns the line is the caller's to check
    // (lineflag::handshakeOwns); a backend does what it is told.
    virtual bool setOutputLine(LineSignal line, bool on) = 0;
    // Starts (on) or ends (off) a break: the output held at space. The length is the caller's:
    // neither call waits, so a capture loop times the break between its passes. Ports that
    // cannot send a break (a pty, whose kernel takes the request and sends nothing, a raw TCP
    // port) fail and say so.
    virtual bool setBreak(bool on) = 0;
};

// What an open gives: the port, or null and what failed.
struct OpenedPort {
    std::unique_ptr<SerialPort> port;
    PortError error; // kind None when port is set

    explicit operator bool() const { return port != nullptr; }
};

// Opens a port by device name with read and write access and exclusive use. A failure says what
// failed (a remote port's adds the detail: "connection refused (...)", "host not found (...)",
// what the server did wrong). rfc2217://HOST:PORT and tcp://HOST:PORT name ports served over
// the network (tcp_serial_port.h); every other name is a device of this machine.
OpenedPort openSerialPort(const std::string &device);

} // namespace vexlor
