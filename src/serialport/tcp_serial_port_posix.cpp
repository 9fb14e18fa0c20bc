// Remote serial ports over POSIX sockets.
//
// Open. The name is claimed for this process and the server connected to (tcp_connect.h); for
// rfc2217:// the options are then negotiated and the server's current line settings queried.
// The whole open, look-up, connection and set-up, ends within kRemoteOpenMs.
//
// Input. Received bytes are decoded (Telnet framing off) into input_, from which read() serves.
// Usually input_ is empty between calls: read() takes what it needs from the socket. It can hold
// data when data arrived while a setting waited for its confirmation. So that a waiter never
// sleeps on bytes already here, pollFd() is not the socket but an epoll set over the socket
// and an eventfd that is readable exactly while input_ holds data; poll() on it behaves like
// poll() on a descriptor that has input. (Without epoll it is the socket itself.) input_ is
// bounded: at kInputCap the socket is left unread until the caller reads, and TCP holds the
// server back.
//
// readAvailable() and writeAvailable() are the forwarding path's: they take what the socket has
// and hand over what it takes, never waiting, so a byte from the server is passed on as soon as
// it is here rather than when the line has paused for the read interval. Room for output is the
// socket's own: pollOutputFd() is the socket, whatever pollFd() is.
//
// Read and write keep the local port's time-out rules. A write counts as transmitted what the
// kernel accepted for the network: bytes handed over cannot be called back, so a time-out stops
// the handing over but discards nothing already handed. An escaped 0xFF that was half sent when
// the time ran out is completed before anything else is sent, to keep the stream well-formed.
//
// Settings (rfc2217://). setLineSettings sends the commands, then waits up to kConfirmMs for the
// server's confirmations. Values confirmed differently from what was asked make the call fail
// with EINVAL after the previous settings are asked for again (a remote change cannot be undone
// atomically). getLineSettings reports the confirmed values; what the option does not carry
// comes from the last settings set. DTR and RTS are sent without waiting: servers whose device
// has no modem lines leave those commands unanswered. The line controls (setOutputLine,
// setBreak) are SET-CONTROL commands sent the same way; a raw tcp:// port refuses them.
//
// Line reports (rfc2217://). The open asks the server to notify every modem input change and
// the line's errors (SET-MODEMSTATE-MASK, SET-LINESTATE-MASK; neither is waited for). The
// notifications come in the stream among the data, and the client places each by the data
// before it; takeLineReports hands a report over once the read has reached its place, with its
// offset in what the latest read returned. A damaged byte whose notification comes only after a
// read has handed the byte on can no longer be placed on it (offset -1: it counts as happening
// now). A server's notification wakes a waiter like data:
// the socket is readable.
//
// Loss. End of stream, a reset or any other socket error makes the port gone (ENODEV) for good;
// poll() sees the socket readable, so a waiter wakes and the next read reports it. A protocol
// error ends the connection the same way (EPROTO): the codec stops at the faulty sequence, so
// data the server sent after it is never delivered, however TCP cut the stream; what came
// before it in the same segment is, and then the port fails.

#include "serialport/posix_waitable.h"
#include "serialport/read_deadline.h"
#include "serialport/rfc2217_client.h"
#include "serialport/serial_port_base.h"
#include "serialport/tcp_connect.h"
#include "serialport/tcp_serial_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/epoll.h>
#include <sys/eventfd.h>
#endif

namespace vexlor {
namespace {

using Clock = std::chrono::steady_clock;

// How long a setting or a purge waits for the server's confirmation: the window changes settings
// on its user-interface thread.
constexpr int kConfirmMs = 3000;
constexpr std::size_t kInputCap = 256 * 1024;
constexpr std::size_t kRecvChunk = 16 * 1024;
// Socket reads one readAvailable() makes at most while they bring negotiation only.
constexpr int kAvailableRounds = 4;

std::string seconds(int ms) {
    return std::to_string(ms / 1000) + " s";
}

// Up to 60 printable characters of what a server said, for a message; the rest as dots.
std::string quoted(const std::vector<std::uint8_t> &bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        if (text.size() >= 60) {
            text += "...";
            break;
        }
        if (b >= 0x20 && b < 0x7F) {
            text += static_cast<char>(b);
        } else if (b == '\r' || b == '\n') {
            if (!text.empty() && text.back() != ' ') {
                text += ' ';
            }
        } else {
            text += '.';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

class TcpSerialPort final : public SerialPortBase, public PosixWaitable {
public:
    TcpSerialPort(int fd, bool telnet, RemotePortClaim claim)
        : fd_(fd)
        , claim_(std::move(claim)) {
        if (telnet) {
            client_.emplace();
        }
#if defined(__linux__)
        event_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (event_ >= 0 && epoll_ >= 0) {
            epoll_event socketEvent{};
            socketEvent.events = EPOLLIN | EPOLLRDHUP;
            socketEvent.data.fd = fd_;
            epoll_event bufferedEvent{};
            bufferedEvent.events = EPOLLIN;
            bufferedEvent.data.fd = event_;
            if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd_, &socketEvent) == 0 &&
                ::epoll_ctl(epoll_, EPOLL_CTL_ADD, event_, &bufferedEvent) == 0) {
                handle_ = epoll_;
            }
        }
#endif
    }

    ~TcpSerialPort() override {
        for (const int fd : {epoll_, event_, fd_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    TcpSerialPort(const TcpSerialPort &) = delete;
    TcpSerialPort &operator=(const TcpSerialPort &) = delete;

    // Negotiates the option and learns the server's settings; false with lastError set.
    bool setUp(const Deadline &deadline) {
        if (!client_) {
            return true;
        }
        client_->start();
        if (!waitFor([this] { return client_->usable() || client_->refused(); }, deadline)) {
            return setUpFailed();
        }
        if (!client_->usable()) {
            return fail(EPROTONOSUPPORT, "the server does not offer serial port control (RFC 2217 "
                                         "COM-PORT-OPTION); a raw port is reached as tcp://");
        }
        using namespace rfc2217;
        for (const Request &query :
             {Request{kSetBaudRate, 0}, Request{kSetDataSize, 0}, Request{kSetParity, 0},
              Request{kSetStopSize, 0}, Request{kSetControl, kFlowQuery}, Request{kSetControl, 7},
              Request{kSetControl, 10}, Request{kSetModemStateMask, kModemMaskAll},
              Request{kSetLineStateMask, kLineMaskErrors}}) {
            client_->send(query);
        }
        if (!waitFor([this] { return client_->awaiting() == 0; }, deadline)) {
            return setUpFailed();
        }
        settings_ = settingsFrom(client_->confirmed(), settings_);
        updateReadiness();
        return true;
    }

    bool getLineSettings(LineSettings &settings) override {
        if (gone()) {
            return fail(gone_);
        }
        settings = client_ ? rfc2217::settingsFrom(client_->confirmed(), settings_) : settings_;
        return true;
    }

    bool setLineSettings(const LineSettings &settings) override {
        if (gone()) {
            return fail(gone_);
        }
        LineSettings wanted = settings;
        wanted.flags |= lineflag::kBinary;
        if (!client_) {
            settings_ = wanted; // raw TCP: nothing to send; see remotePortNote()
            return true;
        }
        const std::optional<std::vector<rfc2217::Request>> requests = rfc2217::requestsFor(wanted);
        if (!requests) {
            return fail(EINVAL, "the COM-PORT-OPTION cannot carry these line settings");
        }
        const LineSettings before = rfc2217::settingsFrom(client_->confirmed(), settings_);
        const bool done = sendAndConfirm(*requests, "the line settings");
        updateReadiness();
        if (!done) {
            return false;
        }
        if (!rfc2217::confirms(client_->confirmed(), *requests)) {
            // Said before the undo, which asks the server again and may fail on its own.
            PortError refused = portErrorOf(EINVAL);
            refused.detail = "the server did not take the line settings (" +
                             rfc2217::mismatch(client_->confirmed(), *requests) + ")";
            if (const auto undo = rfc2217::requestsFor(before)) {
                sendAndConfirm(*undo, "the previous line settings");
                updateReadiness();
            }
            return fail(std::move(refused));
        }
        settings_ = wanted;
        return true;
    }

    bool setOutputLine(LineSignal line, bool on) override {
        if (gone()) {
            return fail(gone_);
        }
        if (line != LineSignal::Dtr && line != LineSignal::Rts) {
            return fail(EINVAL);
        }
        if (!client_) {
            return fail(EINVAL, "a raw TCP port has no DTR or RTS line (rfc2217:// has)");
        }
        const std::uint8_t value = line == LineSignal::Dtr
                                       ? (on ? rfc2217::kDtrOn : rfc2217::kDtrOff)
                                       : (on ? rfc2217::kRtsOn : rfc2217::kRtsOff);
        // Not waited for, as at open: a server whose device has no modem lines does not answer.
        const bool sent = sendAndConfirm({rfc2217::Request{rfc2217::kSetControl, value}},
                                         line == LineSignal::Dtr ? "DTR" : "RTS");
        updateReadiness();
        if (!sent) {
            return false;
        }
        settings_.flags = lineflag::withOutputLine(settings_.flags, line, on);
        return true;
    }

    bool setBreak(bool on) override {
        if (gone()) {
            return fail(gone_);
        }
        if (!client_) {
            return fail(EINVAL, "a raw TCP port sends no break (rfc2217:// does)");
        }
        const bool sent = sendAndConfirm(
            {rfc2217::Request{rfc2217::kSetControl, on ? rfc2217::kBreakOn : rfc2217::kBreakOff}},
            "the break");
        updateReadiness();
        return sent;
    }

    bool clearQueues(unsigned flags) override {
        if (gone()) {
            return fail(gone_);
        }
        const bool tx = (flags & kPurgeTxClear) != 0;
        const bool rx = (flags & kPurgeRxClear) != 0;
        if (!tx && !rx) {
            return true;
        }
        if (client_) {
            // The server clears its own buffers; what it sent before its confirmation is stale.
            const std::uint8_t what = tx && rx ? rfc2217::kPurgeBoth
                                      : tx     ? rfc2217::kPurgeTransmit
                                               : rfc2217::kPurgeReceive;
            if (!sendAndConfirm({rfc2217::Request{rfc2217::kPurgeData, what}}, "the purge")) {
                updateReadiness();
                return false;
            }
            if (rx) {
                head_ = std::max(head_, std::min(client_->purgedUpTo(), input_.size()));
                compact();
            }
        } else if (rx) {
            // Raw TCP has no way to reach the server's buffers: drop what has reached us.
            head_ = input_.size();
            compact();
            while (pump() > 0) {
                head_ = input_.size();
                compact();
            }
        }
        updateReadiness();
        return true;
    }

    bool read(std::uint8_t *buffer, int maxBytes, int &got) override {
        got = 0;
        if (maxBytes <= 0) {
            return true;
        }
        ReadDeadline deadline(timeouts(), maxBytes);
        readStart_ = consumed();

        while (got < maxBytes) {
            const int took = take(buffer + got, maxBytes - got);
            if (took > 0) {
                got += took;
                deadline.bytesArrived();
                continue;
            }
            if (gone()) {
                updateReadiness();
                return failAfter(got, gone_);
            }
            // Never more from the socket than fits: decoding only shrinks, so nothing is left
            // over in input_ and the socket alone tells a waiter whether input is there.
            if (pump(static_cast<std::size_t>(maxBytes - got)) != 0) {
                continue;
            }
            if (deadline.passed()) {
                break;
            }
            waitSocket(POLLIN, deadline.waitMs());
        }
        updateReadiness();
        return true;
    }

    bool write(const std::uint8_t *data, int count, int &written) override {
        return writeWithin(data, count, written, writeDeadline(timeouts(), count));
    }

    bool readAvailable(std::uint8_t *buffer, int maxBytes, int &got) override {
        got = 0;
        if (maxBytes <= 0) {
            return true;
        }
        readStart_ = consumed();
        // What the socket holds may be negotiation only; a few rounds settle it without
        // waiting, and a socket still readable after them wakes the waiter again.
        for (int round = 0; round < kAvailableRounds; ++round) {
            got = take(buffer, maxBytes);
            if (got > 0) {
                break;
            }
            if (gone()) {
                updateReadiness();
                return fail(gone_);
            }
            // As in read(): never more than fits, so nothing decoded is left behind in input_.
            if (pump(static_cast<std::size_t>(maxBytes)) == 0) {
                break;
            }
        }
        updateReadiness();
        return true;
    }

    bool writeAvailable(const std::uint8_t *data, int count, int &written) override {
        // A deadline that has passed already: what the socket's buffer takes now, nothing more.
        return writeWithin(data, count, written, Deadline::after(0));
    }

    bool hasInput() override {
        if (head_ < input_.size()) {
            return true;
        }
        // Socket bytes may be negotiation only; a few rounds settle it without blocking.
        for (int round = 0; round < 4 && !gone() && head_ == input_.size(); ++round) {
            if (pump() == 0) {
                break;
            }
        }
        updateReadiness();
        return head_ < input_.size();
    }

    int pollFd() const override {
        return static_cast<int>(handle_);
    }
    int pollOutputFd() const override {
        return fd_;
    }

private:
    bool gone() const {
        return gone_.failed();
    }

    bool setUpFailed() {
        if (gone_.code == ENODEV && head_ < input_.size()) {
            return fail(ECONNRESET,
                        "the server closed the connection during set-up, saying \"" +
                            quoted(std::vector<std::uint8_t>(
                                input_.begin() + static_cast<long>(head_), input_.end())) +
                            "\"");
        }
        if (!gone()) {
            return fail(ETIMEDOUT,
                        "the server did not complete the COM-PORT-OPTION set-up within " +
                            seconds(kRemoteOpenMs));
        }
        return fail(gone_);
    }

    // The connection is over: remember why for every later call. error is the socket's errno,
    // 0 for an orderly close.
    void lose(int error) {
        if (gone()) {
            return;
        }
        gone_ = portErrorOf(ENODEV);
        gone_.detail = error == 0 ? "the server closed the connection"
                                  : std::string("the connection failed: ") + std::strerror(error);
    }

    // The server broke the protocol: the connection ends here, whatever it sent after the fault.
    void loseToProtocolError(std::string why) {
        if (gone()) {
            return;
        }
        gone_ = portErrorOf(EPROTO);
        gone_.detail = std::move(why);
        ::shutdown(fd_, SHUT_RDWR);
    }

    // A raw TCP port has no way to reach the server's lines.
    bool hasModemOutputs() const override {
        return client_.has_value();
    }

    void takeLineReports(std::vector<LineReport> &out) override {
        if (!client_) {
            return;
        }
        client_->takeLineReports(placed_);
        const std::uint64_t read = consumed();
        std::size_t i = 0;
        // In order: a report waits until the read has reached its place.
        for (; i < placed_.size(); ++i) {
            const rfc2217::PlacedLineReport &p = placed_[i];
            if (p.onByte ? p.position >= read : p.position > read) {
                break;
            }
            const int offset =
                p.position >= readStart_ ? static_cast<int>(p.position - readStart_) : -1;
            out.push_back({p.kind, offset});
        }
        placed_.erase(placed_.begin(), placed_.begin() + static_cast<long>(i));
    }

    // Data bytes of the stream that have left input_ (read, or purged).
    std::uint64_t consumed() const {
        return client_ ? client_->dataDecoded() - (input_.size() - head_) : 0;
    }

    int take(std::uint8_t *buffer, int room) {
        const std::size_t n = std::min(input_.size() - head_, static_cast<std::size_t>(room));
        std::copy_n(input_.begin() + static_cast<long>(head_), n, buffer);
        head_ += n;
        compact();
        return static_cast<int>(n);
    }

    void compact() {
        if (head_ == input_.size()) {
            input_.clear();
            head_ = 0;
        }
    }

    // Reads once from the socket without waiting (at most limit bytes) and decodes what came;
    // returns the bytes read, 0 when none were there, -1 when the connection ended now.
    int pump(std::size_t limit = kRecvChunk) {
        if (gone()) {
            return -1;
        }
        if (input_.size() - head_ >= kInputCap) {
            return 0;
        }
        std::uint8_t chunk[kRecvChunk];
        ssize_t r;
        do {
            r = ::recv(fd_, chunk, std::min(limit, sizeof chunk), 0);
        } while (r < 0 && errno == EINTR);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        if (r <= 0) {
            lose(r == 0 ? 0 : errno);
            return -1;
        }
        const auto size = static_cast<std::size_t>(r);
        if (!client_) {
            input_.insert(input_.end(), chunk, chunk + size);
            return static_cast<int>(size);
        }
        if (!client_->decode(chunk, size, input_, Clock::now())) {
            loseToProtocolError(client_->failure());
            return -1;
        }
        // Negotiation answers go out at once; they are small, and a server that does not take
        // them is caught by the codec's limit on what it keeps for it.
        flush(Deadline::after(0));
        return static_cast<int>(size);
    }

    // Sends the queued protocol bytes; false when the deadline passed first or the connection
    // ended (gone() true).
    bool flush(const Deadline &deadline) {
        if (!client_) {
            return true;
        }
        std::vector<std::uint8_t> &out = client_->outgoing();
        std::size_t sent = 0;
        const bool ok = sendBytes(out.data(), out.size(), deadline, sent) && sent == out.size();
        out.erase(out.begin(), out.begin() + static_cast<long>(sent));
        return ok;
    }

    // The data bytes of one write, escaped for the protocol when there is one, after whatever is
    // queued (answers, commands, half an escape): as much as goes out before the deadline.
    bool writeWithin(const std::uint8_t *data, int count, int &written, const Deadline &deadline) {
        written = 0;
        if (count <= 0) {
            return true;
        }
        if (gone()) {
            return fail(gone_);
        }
        // No room for the queued bytes is no room for the data either.
        if (!flush(deadline)) {
            return gone() ? fail(gone_) : true;
        }
        const std::uint8_t *wire = data;
        std::size_t wireSize = static_cast<std::size_t>(count);
        if (client_) {
            encoded_.clear();
            telnet::encodeData(data, wireSize, encoded_);
            wire = encoded_.data();
            wireSize = encoded_.size();
        }
        std::size_t sent = 0;
        const bool ok = sendBytes(wire, wireSize, deadline, sent);
        written = dataBytesIn(data, count, sent);
        return ok ? true : fail(gone_);
    }

    // Sends size bytes, waiting for room until the deadline; sent says how many went out. False
    // when the connection failed (gone() true); a deadline that passed first is no failure.
    bool sendBytes(const std::uint8_t *bytes, std::size_t size, const Deadline &deadline,
                   std::size_t &sent) {
        sent = 0;
        while (sent < size) {
            const ssize_t r = ::send(fd_, bytes + sent, size - sent, MSG_NOSIGNAL);
            if (r > 0) {
                sent += static_cast<std::size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                lose(errno);
                return false;
            }
            if (deadline.passed()) {
                break; // the socket's buffer is full: the rest waits for room
            }
            waitSocket(POLLOUT, deadline.waitMs());
        }
        return true;
    }

    void waitSocket(short events, int timeoutMs) {
        pollfd p{fd_, events, 0};
        ::poll(&p, 1, timeoutMs); // EINTR and time-out alike: the caller looks again
    }

    // Sends requests and waits for their confirmations; false with lastError set. what names
    // the requests for the message of a server that does not answer.
    bool sendAndConfirm(const std::vector<rfc2217::Request> &requests, const std::string &what) {
        for (const rfc2217::Request &r : requests) {
            client_->send(r);
        }
        if (!waitFor([this] { return client_->awaiting() == 0; }, Deadline::after(kConfirmMs))) {
            if (gone()) {
                return fail(gone_);
            }
            return fail(ETIMEDOUT,
                        "the server did not confirm " + what + " within " + seconds(kConfirmMs));
        }
        return true;
    }

    // Pumps the connection until done() or the deadline; false on time-out or loss.
    template<typename Done> bool waitFor(Done done, const Deadline &deadline) {
        for (;;) {
            if (!flush(deadline) && gone()) {
                return false;
            }
            if (done()) {
                return true;
            }
            if (gone() || deadline.passed()) {
                return false;
            }
            if (pump() != 0) {
                continue;
            }
            if (input_.size() - head_ >= kInputCap) {
                // Left unread until the caller reads: the socket would poll readable at once.
                ::poll(nullptr, 0, std::min(10, deadline.waitMs() < 0 ? 10 : deadline.waitMs()));
                continue;
            }
            const short events = client_->outgoing().empty() ? POLLIN : POLLIN | POLLOUT;
            waitSocket(events, deadline.waitMs());
        }
    }

    // The count of data bytes whose encoding lies within the first sent wire bytes. An escape
    // cut in half is completed later (its second byte queued) and counts as written.
    int dataBytesIn(const std::uint8_t *data, int count, std::size_t sent) {
        if (!client_) {
            return static_cast<int>(sent);
        }
        std::size_t wire = 0;
        int n = 0;
        while (n < count && wire < sent) {
            const std::size_t size = data[n] == telnet::kIac ? 2 : 1;
            if (wire + size > sent) {
                client_->outgoing().push_back(telnet::kIac);
            }
            wire += size;
            ++n;
        }
        return n;
    }

    // Keeps the eventfd readable exactly while decoded input waits in input_.
    void updateReadiness() {
#if defined(__linux__)
        if (handle_ != epoll_) {
            return;
        }
        const bool want = head_ < input_.size();
        if (want && !signalled_) {
            const std::uint64_t one = 1;
            signalled_ = ::write(event_, &one, sizeof one) == sizeof one;
        } else if (!want && signalled_) {
            std::uint64_t value = 0;
            signalled_ = ::read(event_, &value, sizeof value) != sizeof value;
        }
#endif
    }

    const int fd_;
    const RemotePortClaim claim_; // released when the port closes
    int epoll_ = -1;
    int event_ = -1;
    int handle_ = fd_;
    bool signalled_ = false;
    std::optional<rfc2217::Client> client_;
    std::vector<std::uint8_t> input_; // decoded, unread from head_ on
    std::size_t head_ = 0;
    std::uint64_t readStart_ = 0;                   // consumed() when the latest read began
    std::vector<rfc2217::PlacedLineReport> placed_; // notified, not yet reached by a read
    std::vector<std::uint8_t> encoded_;
    LineSettings settings_;
    PortError gone_; // why the connection ended, for every later call; kind None while it lasts
};

} // namespace

OpenedPort openTcpSerialPort(const std::string &device) {
    auto failure = [](int code, std::string detail) {
        PortError error = portErrorOf(code);
        error.detail = std::move(detail);
        return OpenedPort{nullptr, std::move(error)};
    };
    const std::optional<RemotePortName> name = parseRemotePortName(device);
    if (!name) {
        return failure(EINVAL, "a remote port is named rfc2217://HOST:PORT or tcp://HOST:PORT");
    }
    RemotePortClaim claim(remotePortKey(*name));
    if (!claim.held()) {
        return failure(EBUSY, claim.key() + " is already open here");
    }
    const Deadline deadline = Deadline::after(kRemoteOpenMs);
    RemoteConnection connection = connectRemote(*name, deadline);
    if (connection.fd < 0) {
        return {nullptr, std::move(connection.error)};
    }
    auto port = std::make_unique<TcpSerialPort>(connection.fd, name->telnet, std::move(claim));
    if (!port->setUp(deadline)) {
        return {nullptr, port->lastError()};
    }
    return {std::move(port), {}};
}

} // namespace vexlor
