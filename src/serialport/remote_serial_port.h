#pragma once
// The remote port itself, the same on every platform: the Telnet/COM-PORT pump over a connected
// non-blocking socket, its buffered input, the time-outs and the settings. Each platform derives
// from it with the socket's own calls and the readiness its waiter needs
// (tcp_serial_port_posix.cpp, tcp_serial_port_win.cpp); nothing else includes this header.
//
// Input. Received bytes are decoded (Telnet framing off) into a buffer from which read() serves.
// Usually it is empty between calls: read() takes what it needs from the socket. It can hold
// data when data arrived while a setting waited for its confirmation; the platform's readiness
// must then report input although the socket has none (hasBuffered(), readinessChanged()). The
// buffer is bounded: at its cap the socket is left unread until the caller reads, and TCP holds
// the server back.
//
// readAvailable() and writeAvailable() are the forwarding path's: they take what the socket has
// and hand over what it takes, never waiting, so a byte from the server is passed on as soon as
// it is here rather than when the line has paused for the read interval.
//
// Read and write keep the local port's time-out rules. A write counts as transmitted what the
// system accepted for the network: bytes handed over cannot be called back, so a time-out stops
// the handing over but discards nothing already handed. An escaped 0xFF that was half sent when
// the time ran out is completed before anything else is sent, to keep the stream well-formed.
//
// Settings (rfc2217://). setLineSettings sends the commands, then waits up to 3 s for the
// server's confirmations. Values confirmed differently from what was asked make the call fail
// with the invalid-setting code after the previous settings are asked for again (a remote change
// cannot be undone atomically). getLineSettings reports the confirmed values; what the option
// does not carry comes from the last settings set. DTR and RTS are sent without waiting: servers
// whose device has no modem lines leave those commands unanswered.
//
// Line reports (rfc2217://). The open asks the server to notify every modem input change and
// the line's errors (SET-MODEMSTATE-MASK, SET-LINESTATE-MASK; neither is waited for). The
// notifications come in the stream among the data, and the client places each by the data
// before it; takeLineReports hands a report over once the read has reached its place, with its
// offset in what the latest read returned. A damaged byte whose notification comes only after a
// read has handed the byte on can no longer be placed on it (offset -1: it counts as happening
// now). A server's notification wakes a waiter like data: the socket is readable.
//
// Loss. End of stream, a reset or any other socket error makes the port gone for good; the
// socket reads readable, so a waiter wakes and the next read reports it. A protocol error ends
// the connection the same way: the codec stops at the faulty sequence, so data the server sent
// after it is never delivered, however TCP cut the stream; what came before it in the same
// segment is, and then the port fails.

#include "serialport/read_deadline.h"
#include "serialport/rfc2217_client.h"
#include "serialport/serial_port_base.h"
#include "serialport/tcp_connect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlor {

class RemoteSerialPort : public SerialPortBase {
public:
    RemoteSerialPort(bool telnet, RemotePortClaim claim);
    RemoteSerialPort(const RemoteSerialPort &) = delete;
    RemoteSerialPort &operator=(const RemoteSerialPort &) = delete;

    // Negotiates the option and learns the server's settings; false with lastError set.
    bool setUp(const Deadline &deadline);

    bool getLineSettings(LineSettings &settings) override;
    bool setLineSettings(const LineSettings &settings) override;
    bool read(std::uint8_t *buffer, int maxBytes, int &got) override;
    bool write(const std::uint8_t *data, int count, int &written) override;
    bool readAvailable(std::uint8_t *buffer, int maxBytes, int &got) override;
    bool writeAvailable(const std::uint8_t *data, int count, int &written) override;
    bool hasInput() override;
    bool hasModemOutputs() const override { return client_.has_value(); }
    // The line controls are SET-CONTROL commands, sent without waiting as DTR and RTS are at
    // the open; a raw tcp:// port refuses them.
    bool setOutputLine(LineSignal line, bool on) override;
    bool setBreak(bool on) override;
    void takeLineReports(std::vector<LineReport> &out) override;

protected:
    // What one receive or send on the socket came to.
    struct Transfer {
        std::size_t bytes = 0; // moved now
        bool ended = false;    // the connection is over (error: the system's code, 0 when closed)
        int error = 0;
    };
    // Takes up to size bytes without waiting (none when there are none yet).
    virtual Transfer receive(std::uint8_t *buffer, std::size_t size) = 0;
    // Hands up to size bytes to the system without waiting (none when its buffer is full).
    virtual Transfer send(const std::uint8_t *bytes, std::size_t size) = 0;
    // Waits up to timeoutMs (negative: without limit) until the socket may have input / room.
    // Early returns are allowed: the caller looks again.
    virtual void waitSocket(bool input, bool output, int timeoutMs) = 0;
    // Ends the connection in both directions, the socket staying open until the port closes.
    virtual void shutdownSocket() = 0;
    // Called whenever hasBuffered() may have changed.
    virtual void readinessChanged() {}

    // True while decoded input waits here for a read.
    bool hasBuffered() const { return head_ < input_.size(); }
    bool gone() const { return gone_.failed(); }

    bool clearQueues(unsigned flags) override;

private:
    bool setUpFailed();
    void lose(int error);
    void loseToProtocolError(std::string why);
    std::uint64_t consumed() const;
    int take(std::uint8_t *buffer, int room);
    void compact();
    int pump(std::size_t limit);
    int pump();
    bool flush(const Deadline &deadline);
    bool writeWithin(const std::uint8_t *data, int count, int &written, const Deadline &deadline);
    bool sendBytes(const std::uint8_t *bytes, std::size_t size, const Deadline &deadline,
                   std::size_t &sent);
    bool sendAndConfirm(const std::vector<rfc2217::Request> &requests, const std::string &what);
    bool waitFor(const std::function<bool()> &done, const Deadline &deadline);
    int dataBytesIn(const std::uint8_t *data, int count, std::size_t sent);

    const RemotePortClaim claim_; // released when the port closes
    std::optional<rfc2217::Client> client_;
    std::vector<std::uint8_t> input_; // decoded, unread from head_ on
    std::size_t head_ = 0;
    std::uint64_t readStart_ = 0;                   // consumed() when the latest read began
    std::vector<rfc2217::PlacedLineReport> placed_; // notified, not yet reached by a read
    std::vector<std::uint8_t> encoded_;
    LineSettings settings_;
    PortError gone_; // why the connection ended, for every later call; kind None while it lasts
};

// The platform's half of an open: connects to name within deadline and makes its port, or
// returns the error of the connection.
using RemotePortMaker = std::function<std::unique_ptr<RemoteSerialPort>(
    const RemotePortName &name, const Deadline &deadline, RemotePortClaim &claim,
    PortError &error)>;

// An open of a remote port on every platform: the name checked, claimed for this process, the
// server reached by make, and the option set up; all within kRemoteOpenMs.
OpenedPort openRemotePort(const std::string &device, const RemotePortMaker &make);

} // namespace vexlor
