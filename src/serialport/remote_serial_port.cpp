// The remote port's protocol pump, time-outs and settings, over whichever socket the platform
// gives it (see remote_serial_port.h).

#include "serialport/remote_serial_port.h"

#include <algorithm>
#include <chrono>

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

} // namespace

RemoteSerialPort::RemoteSerialPort(bool telnet, RemotePortClaim claim)
    : claim_(std::move(claim)) {
    if (telnet) {
        client_.emplace();
    }
}

bool RemoteSerialPort::setUp(const Deadline &deadline) {
    if (!client_) {
        return true;
    }
    client_->start();
    if (!waitFor([this] { return client_->usable() || client_->refused(); }, deadline)) {
        return setUpFailed();
    }
    if (!client_->usable()) {
        return fail(remoteErrorCodes().notOffered,
                    "the server does not offer serial port control (RFC 2217 "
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
    readinessChanged();
    return true;
}

bool RemoteSerialPort::getLineSettings(LineSettings &settings) {
    if (gone()) {
        return fail(gone_);
    }
    settings = client_ ? rfc2217::settingsFrom(client_->confirmed(), settings_) : settings_;
    return true;
}

bool RemoteSerialPort::setLineSettings(const LineSettings &settings) {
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
        return fail(invalidSettingCode(), "the COM-PORT-OPTION cannot carry these line settings");
    }
    const LineSettings before = rfc2217::settingsFrom(client_->confirmed(), settings_);
    const bool done = sendAndConfirm(*requests, "the line settings");
    readinessChanged();
    if (!done) {
        return false;
    }
    if (!rfc2217::confirms(client_->confirmed(), *requests)) {
        // Said before the undo, which asks the server again and may fail on its own.
        PortError refused = portErrorOf(invalidSettingCode());
        refused.detail = "the server did not take the line settings (" +
                         rfc2217::mismatch(client_->confirmed(), *requests) + ")";
        if (const auto undo = rfc2217::requestsFor(before)) {
            sendAndConfirm(*undo, "the previous line settings");
            readinessChanged();
        }
        return fail(std::move(refused));
    }
    settings_ = wanted;
    return true;
}

bool RemoteSerialPort::setOutputLine(LineSignal line, bool on) {
    if (gone()) {
        return fail(gone_);
    }
    if (line != LineSignal::Dtr && line != LineSignal::Rts) {
        return fail(invalidSettingCode());
    }
    if (!client_) {
        return fail(invalidSettingCode(), "a raw TCP port has no DTR or RTS line (rfc2217:// has)");
    }
    const std::uint8_t value = line == LineSignal::Dtr ? (on ? rfc2217::kDtrOn : rfc2217::kDtrOff)
                                                       : (on ? rfc2217::kRtsOn : rfc2217::kRtsOff);
    // Not waited for, as at open: a server whose device has no modem lines does not answer.
    const bool sent = sendAndConfirm({rfc2217::Request{rfc2217::kSetControl, value}},
                                     line == LineSignal::Dtr ? "DTR" : "RTS");
    readinessChanged();
    if (!sent) {
        return false;
    }
    settings_.flags = lineflag::withOutputLine(settings_.flags, line, on);
    return true;
}

bool RemoteSerialPort::setBreak(bool on) {
    if (gone()) {
        return fail(gone_);
    }
    if (!client_) {
        return fail(invalidSettingCode(), "a raw TCP port sends no break (rfc2217:// does)");
    }
    const bool sent = sendAndConfirm(
        {rfc2217::Request{rfc2217::kSetControl, on ? rfc2217::kBreakOn : rfc2217::kBreakOff}},
        "the break");
    readinessChanged();
    return sent;
}

bool RemoteSerialPort::clearQueues(unsigned flags) {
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
            readinessChanged();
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
    readinessChanged();
    return true;
}

bool RemoteSerialPort::read(std::uint8_t *buffer, int maxBytes, int &got) {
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
            readinessChanged();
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
        waitSocket(true, false, deadline.waitMs());
    }
    readinessChanged();
    return true;
}

bool RemoteSerialPort::write(const std::uint8_t *data, int count, int &written) {
    return writeWithin(data, count, written, writeDeadline(timeouts(), count));
}

bool RemoteSerialPort::readAvailable(std::uint8_t *buffer, int maxBytes, int &got) {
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
            readinessChanged();
            return fail(gone_);
        }
        // As in read(): never more than fits, so nothing decoded is left behind in input_.
        if (pump(static_cast<std::size_t>(maxBytes)) == 0) {
            break;
        }
    }
    readinessChanged();
    return true;
}

bool RemoteSerialPort::writeAvailable(const std::uint8_t *data, int count, int &written) {
    // A deadline that has passed already: what the socket's buffer takes now, nothing more.
    return writeWithin(data, count, written, Deadline::after(0));
}

bool RemoteSerialPort::hasInput() {
    if (hasBuffered()) {
        return true;
    }
    // Socket bytes may be negotiation only; a few rounds settle it without blocking.
    for (int round = 0; round < kAvailableRounds && !gone() && !hasBuffered(); ++round) {
        if (pump() == 0) {
            break;
        }
    }
    readinessChanged();
    return hasBuffered();
}

bool RemoteSerialPort::setUpFailed() {
    if (gone_.kind == PortErrorKind::DeviceGone && hasBuffered()) {
        return fail(remoteErrorCodes().reset,
                    "the server closed the connection during set-up, saying \"" +
                        quoted(std::vector<std::uint8_t>(input_.begin() + static_cast<long>(head_),
                                                         input_.end())) +
                        "\"");
    }
    if (!gone()) {
        return fail(remoteErrorCodes().timedOut,
                    "the server did not complete the COM-PORT-OPTION set-up within " +
                        seconds(kRemoteOpenMs));
    }
    return fail(gone_);
}

// The connection is over: remember why for every later call. error is the socket's code, 0 for
// an orderly close.
void RemoteSerialPort::lose(int error) {
    if (gone()) {
        return;
    }
    gone_ = portErrorOf(remoteErrorCodes().gone);
    gone_.detail = error == 0 ? "the server closed the connection"
                              : "the connection failed: " + systemErrorText(error);
}

// The server broke the protocol: the connection ends here, whatever it sent after the fault.
void RemoteSerialPort::loseToProtocolError(std::string why) {
    if (gone()) {
        return;
    }
    gone_ = portErrorOf(remoteErrorCodes().protocol);
    gone_.detail = std::move(why);
    shutdownSocket();
}

void RemoteSerialPort::takeLineReports(std::vector<LineReport> &out) {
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
std::uint64_t RemoteSerialPort::consumed() const {
    return client_ ? client_->dataDecoded() - (input_.size() - head_) : 0;
}

int RemoteSerialPort::take(std::uint8_t *buffer, int room) {
    const std::size_t n = std::min(input_.size() - head_, static_cast<std::size_t>(room));
    std::copy_n(input_.begin() + static_cast<long>(head_), n, buffer);
    head_ += n;
    compact();
    return static_cast<int>(n);
}

void RemoteSerialPort::compact() {
    if (head_ == input_.size()) {
        input_.clear();
        head_ = 0;
    }
}

int RemoteSerialPort::pump() {
    return pump(kRecvChunk);
}

// Reads once from the socket without waiting (at most limit bytes) and decodes what came;
// returns the bytes read, 0 when none were there, -1 when the connection ended now.
int RemoteSerialPort::pump(std::size_t limit) {
    if (gone()) {
        return -1;
    }
    if (input_.size() - head_ >= kInputCap) {
        return 0;
    }
    std::uint8_t chunk[kRecvChunk];
    const Transfer r = receive(chunk, std::min(limit, sizeof chunk));
    if (r.ended) {
        lose(r.error);
        return -1;
    }
    if (r.bytes == 0) {
        return 0;
    }
    if (!client_) {
        input_.insert(input_.end(), chunk, chunk + r.bytes);
        return static_cast<int>(r.bytes);
    }
    if (!client_->decode(chunk, r.bytes, input_, Clock::now())) {
        loseToProtocolError(client_->failure());
        return -1;
    }
    // Negotiation answers go out at once; they are small, and a server that does not take
    // them is caught by the codec's limit on what it keeps for it.
    flush(Deadline::after(0));
    return static_cast<int>(r.bytes);
}

// Sends the queued protocol bytes; false when the deadline passed first or the connection
// ended (gone() true).
bool RemoteSerialPort::flush(const Deadline &deadline) {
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
bool RemoteSerialPort::writeWithin(const std::uint8_t *data, int count, int &written,
                                   const Deadline &deadline) {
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
bool RemoteSerialPort::sendBytes(const std::uint8_t *bytes, std::size_t size,
                                 const Deadline &deadline, std::size_t &sent) {
    sent = 0;
    while (sent < size) {
        const Transfer r = send(bytes + sent, size - sent);
        if (r.ended) {
            lose(r.error);
            return false;
        }
        if (r.bytes > 0) {
            sent += r.bytes;
            continue;
        }
        if (deadline.passed()) {
            break; // the socket's buffer is full: the rest waits for room
        }
        waitSocket(false, true, deadline.waitMs());
    }
    return true;
}

// Sends requests and waits for their confirmations; false with lastError set. what names the
// requests for the message of a server that does not answer.
bool RemoteSerialPort::sendAndConfirm(const std::vector<rfc2217::Request> &requests,
                                      const std::string &what) {
    for (const rfc2217::Request &r : requests) {
        client_->send(r);
    }
    if (!waitFor([this] { return client_->awaiting() == 0; }, Deadline::after(kConfirmMs))) {
        if (gone()) {
            return fail(gone_);
        }
        return fail(remoteErrorCodes().timedOut,
                    "the server did not confirm " + what + " within " + seconds(kConfirmMs));
    }
    return true;
}

// Pumps the connection until done() or the deadline; false on time-out or loss.
bool RemoteSerialPort::waitFor(const std::function<bool()> &done, const Deadline &deadline) {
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
            // Left unread until the caller reads: the socket would read ready at once. A short
            // wait on neither direction is a pause.
            waitSocket(false, false, std::min(10, deadline.waitMs() < 0 ? 10 : deadline.waitMs()));
            continue;
        }
        waitSocket(true, !client_->outgoing().empty(), deadline.waitMs());
    }
}

// The count of data bytes whose encoding lies within the first sent wire bytes. An escape cut
// in half is completed later (its second byte queued) and counts as written.
int RemoteSerialPort::dataBytesIn(const std::uint8_t *data, int count, std::size_t sent) {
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

OpenedPort openRemotePort(const std::string &device, const RemotePortMaker &make) {
    auto failure = [](int code, std::string detail) {
        PortError error = portErrorOf(code);
        error.detail = std::move(detail);
        return OpenedPort{nullptr, std::move(error)};
    };
    const std::optional<RemotePortName> name = parseRemotePortName(device);
    if (!name) {
        return failure(invalidSettingCode(),
                       "a remote port is named rfc2217://HOST:PORT or tcp://HOST:PORT");
    }
    RemotePortClaim claim(remotePortKey(*name));
    if (!claim.held()) {
        return failure(remoteErrorCodes().busy, claim.key() + " is already open here");
    }
    const Deadline deadline = Deadline::after(kRemoteOpenMs);
    PortError error;
    std::unique_ptr<RemoteSerialPort> port = make(*name, deadline, claim, error);
    if (!port) {
        return {nullptr, std::move(error)};
    }
    if (!port->setUp(deadline)) {
        return {nullptr, port->lastError()};
    }
    return {std::move(port), {}};
}

} // namespace vexlor
