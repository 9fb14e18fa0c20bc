// Remote serial ports over POSIX sockets.
//
// Open. The host is resolved once (getaddrinfo) and each address it yields is tried with a
// non-blocking connect. The socket is non-blocking, close-on-exec, with Nagle off (a monitor
// forwards single keystrokes) and keep-alive on, so that a server that vanishes without closing is
// noticed as a lost connection. For rfc2217:// the options are then negotiated and the server's
// current line settings queried. The whole open, look-up, connection and set-up, ends within
// kOpenMs; a name is looked up on a thread of its own so that a resolver that does not answer is
// given up on too.
//
// Exclusive use. A server normally serves one client per port and turns away a second one, but
// only after accepting it; within this process a second open of the same HOST:PORT fails at
// once with EBUSY, as a local port's lock would, so that a thru port cannot name the monitored
// port.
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
// has no modem lines leave those commands unanswered.
//
// Loss. End of stream, a reset or any other socket error makes the port gone (ENODEV) for good;
// poll() sees the socket readable, so a waiter wakes and the next read reports it.

#include "serialport/posix_waitable.h"
#include "serialport/read_deadline.h"
#include "serialport/rfc2217_client.h"
#include "serialport/tcp_serial_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <sys/epoll.h>
#include <sys/eventfd.h>
#endif

namespace vexlor {
namespace {

using Clock = std::chrono::steady_clock;

// The longest an open takes, all steps together: the name's look-up, the connection and
// (rfc2217://) the option's set-up. A window opens its ports on its user-interface thread, so a
// host that drops packets, a server that does not negotiate or a resolver that does not answer
// must be given up on soon; servers on a lab's network answer in milliseconds.
constexpr int kOpenMs = 3000;
// How long a setting or a purge waits for the server's confirmation: the window changes settings
// on its user-interface thread too.
constexpr int kConfirmMs = 3000;
constexpr std::size_t kInputCap = 256 * 1024;
constexpr std::size_t kRecvChunk = 16 * 1024;
// Socket reads one readAvailable() makes at most while they bring negotiation only.
constexpr int kAvailableRounds = 4;

// Remote ports open in this process, by "host:port" as named. Never destroyed: an attempt to
// reopen a lost port may still run on its own thread while the process exits.
std::mutex &openNamesMutex = *new std::mutex;
std::set<std::string> &openNames = *new std::set<std::string>;

bool claimName(const std::string &key) {
    const std::lock_guard lock(openNamesMutex);
    return openNames.insert(key).second;
}

void releaseName(const std::string &key) {
    const std::lock_guard lock(openNamesMutex);
    openNames.erase(key);
}

// A host name's look-up, shared by the caller and the thread that makes it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int result = 0;
    int systemError = 0;
    addrinfo *found = nullptr;
};

// getaddrinfo bounded by timeoutMs. An address is taken as it is; a name is looked up on a
// thread of its own, as getaddrinfo cannot be interrupted and a resolver that does not answer
// holds its caller for its own retries (tens of seconds). A late answer is freed by that thread.
// Returns getaddrinfo's code (EAI_SYSTEM with systemError), or EAI_AGAIN with timedOut set.
int lookUp(const RemotePortName &name, int timeoutMs, addrinfo *&found, int &systemError,
           bool &timedOut) {
    timedOut = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    found = nullptr;
    int result = ::getaddrinfo(name.host.c_str(), name.port.c_str(), &hints, &found);
    systemError = errno;
    if (result != EAI_NONAME) {
        return result;
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host = name.host, port = name.port] {
            addrinfo nameHints{};
            nameHints.ai_family = AF_UNSPEC;
            nameHints.ai_socktype = SOCK_STREAM;
            nameHints.ai_flags = AI_NUMERICSERV;
            addrinfo *list = nullptr;
            const int code = ::getaddrinfo(host.c_str(), port.c_str(), &nameHints, &list);
            const int saved = errno;
            const std::lock_guard lock(lookup->mutex);
            if (lookup->abandoned) {
                if (code == 0) {
                    ::freeaddrinfo(list);
                }
                return;
            }
            lookup->result = code;
            lookup->systemError = saved;
            lookup->found = code == 0 ? list : nullptr;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        hints.ai_flags = AI_NUMERICSERV; // no thread: look it up here, unbounded
        result = ::getaddrinfo(name.host.c_str(), name.port.c_str(), &hints, &found);
        systemError = errno;
        return result;
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return lookup->finished; })) {
        lookup->abandoned = true;
        timedOut = true;
        return EAI_AGAIN;
    }
    found = lookup->found;
    systemError = lookup->systemError;
    return lookup->result;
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

class TcpSerialPort final : public SerialPort, public PosixWaitable {
public:
    TcpSerialPort(int fd, bool telnet, std::string key)
        : fd_(fd)
        , key_(std::move(key)) {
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
        releaseName(key_);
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
            detail_ = "the server does not offer serial port control (RFC 2217 COM-PORT-OPTION); "
                      "a raw port is reached as tcp://";
            return fail(EPROTONOSUPPORT);
        }
        using namespace rfc2217;
        for (const Request &query :
             {Request{kSetBaudRate, 0}, Request{kSetDataSize, 0}, Request{kSetParity, 0},
              Request{kSetStopSize, 0}, Request{kSetControl, kFlowQuery}, Request{kSetControl, 7},
              Request{kSetControl, 10}}) {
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
        if (gone_ != 0) {
            return fail(gone_);
        }
        settings = client_ ? rfc2217::settingsFrom(client_->confirmed(), settings_) : settings_;
        return true;
    }

    bool setLineSettings(const LineSettings &settings) override {
        if (gone_ != 0) {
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
            return fail(EINVAL);
        }
        const LineSettings before = rfc2217::settingsFrom(client_->confirmed(), settings_);
        const bool done = sendAndConfirm(*requests);
        updateReadiness();
        if (!done) {
            if (lastError_ == ETIMEDOUT) {
                detail_ = "the server did not confirm the line settings within " +
                          std::to_string(kConfirmMs / 1000) + " s";
            }
            return false;
        }
        if (!rfc2217::confirms(client_->confirmed(), *requests)) {
            const LineSettings got = rfc2217::settingsFrom(client_->confirmed(), wanted);
            detail_ = "the server did not take the line settings (it confirmed " +
                      std::to_string(got.baudRate) + " baud, " + std::to_string(got.byteSize) +
                      " data bits)";
            if (const auto undo = rfc2217::requestsFor(before)) {
                sendAndConfirm(*undo);
                updateReadiness();
            }
            return fail(EINVAL);
        }
        settings_ = wanted;
        return true;
    }

    bool getTimeouts(Timeouts &timeouts) override {
        timeouts = timeouts_;
        return true;
    }

    bool setTimeouts(const Timeouts &timeouts) override {
        timeouts_ = timeouts;
        return true;
    }

    bool purge(unsigned flags) override {
        constexpr unsigned kAll = kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear;
        if ((flags & ~kAll) != 0) {
            return fail(EINVAL);
        }
        if (gone_ != 0) {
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
            if (!sendAndConfirm({rfc2217::Request{rfc2217::kPurgeData, what}})) {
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
        ReadDeadline deadline(timeouts_, maxBytes);

        while (got < maxBytes) {
            const int took = take(buffer + got, maxBytes - got);
            if (took > 0) {
                got += took;
                deadline.bytesArrived();
                continue;
            }
            if (gone_ != 0) {
                updateReadiness();
                return readError(got, gone_);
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
        return writeWithin(data, count, written, writeDeadline(timeouts_, count));
    }

    bool readAvailable(std::uint8_t *buffer, int maxBytes, int &got) override {
        got = 0;
        if (maxBytes <= 0) {
            return true;
        }
        // What the socket holds may be negotiation only; a few rounds settle it without
        // waiting, and a socket still readable after them wakes the waiter again.
        for (int round = 0; round < kAvailableRounds; ++round) {
            got = take(buffer, maxBytes);
            if (got > 0) {
                break;
            }
            if (gone_ != 0) {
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
        for (int round = 0; round < 4 && gone_ == 0 && head_ == input_.size(); ++round) {
            if (pump() == 0) {
                break;
            }
        }
        updateReadiness();
        return head_ < input_.size();
    }

    PortError lastError() const override {
        return portErrorOf(lastError_);
    }
    std::string lastErrorDetail() const override {
        return detail_;
    }
    int pollFd() const override {
        return static_cast<int>(handle_);
    }
    int pollOutputFd() const override {
        return fd_;
    }

private:
    bool fail(int error) {
        lastError_ = error;
        return false;
    }

    bool readError(int got, int error) {
        lastError_ = error;
        return got > 0;
    }

    bool setUpFailed() {
        if (gone_ == ENODEV && head_ < input_.size()) {
            detail_ = "the server closed the connection during set-up, saying \"" +
                      quoted(std::vector<std::uint8_t>(input_.begin() + static_cast<long>(head_),
                                                       input_.end())) +
                      "\"";
            return fail(ECONNRESET);
        }
        if (gone_ == 0) {
            detail_ = "the server did not complete the COM-PORT-OPTION set-up within " +
                      std::to_string(kOpenMs / 1000) + " s";
            return fail(ETIMEDOUT);
        }
        return fail(gone_);
    }

    // The connection is over: remember why for every later call.
    void lose(int error) {
        if (gone_ != 0) {
            return;
        }
        if (error == EPROTO) {
            gone_ = EPROTO;
            ::shutdown(fd_, SHUT_RDWR);
        } else {
            gone_ = ENODEV;
            detail_ = error == 0 ? "the server closed the connection"
                                 : std::string("the connection failed: ") + std::strerror(error);
        }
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
        if (gone_ != 0) {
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
            detail_ = client_->failure();
            lose(EPROTO);
            return -1;
        }
        // Negotiation answers go out at once; they are small, and a server that does not take
        // them is caught by the codec's limit on what it keeps for it.
        flush(Deadline::after(0));
        return static_cast<int>(size);
    }

    // Sends the queued protocol bytes; false when the deadline passed first or the connection
    // ended (gone_ set).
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
        if (gone_ != 0) {
            return fail(gone_);
        }
        // No room for the queued bytes is no room for the data either.
        if (!flush(deadline)) {
            return gone_ != 0 ? fail(gone_) : true;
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
    // when the connection failed (gone_ set); a deadline that passed first is no failure.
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

    // Sends requests and waits for their confirmations; false with lastError set.
    bool sendAndConfirm(const std::vector<rfc2217::Request> &requests) {
        for (const rfc2217::Request &r : requests) {
            client_->send(r);
        }
        if (!waitFor([this] { return client_->awaiting() == 0; }, Deadline::after(kConfirmMs))) {
            return fail(gone_ != 0 ? gone_ : ETIMEDOUT);
        }
        return true;
    }

    // Pumps the connection until done() or the deadline; false on time-out or loss.
    template<typename Done> bool waitFor(Done done, const Deadline &deadline) {
        for (;;) {
            if (!flush(deadline) && gone_ != 0) {
                return false;
            }
            if (done()) {
                return true;
            }
            if (gone_ != 0 || deadline.passed()) {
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
    const std::string key_;
    int epoll_ = -1;
    int event_ = -1;
    int handle_ = fd_;
    bool signalled_ = false;
    std::optional<rfc2217::Client> client_;
    std::vector<std::uint8_t> input_; // decoded, unread from head_ on
    std::size_t head_ = 0;
    std::vector<std::uint8_t> encoded_;
    LineSettings settings_;
    Timeouts timeouts_;
    int lastError_ = 0;
    int gone_ = 0;
    std::string detail_;
};

int connectTo(const addrinfo &a, const Deadline &deadline, int &error) {
    const int fd =
        ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            ::close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, deadline.waitMs());
        } while (ready < 0 && errno == EINTR && !deadline.passed());
        int soError = 0;
        socklen_t len = sizeof soError;
        if (ready <= 0) {
            error = ETIMEDOUT;
            ::close(fd);
            return -1;
        }
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
            error = soError != 0 ? soError : errno;
            ::close(fd);
            return -1;
        }
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
#if defined(TCP_KEEPIDLE)
    // A server that disappears without closing counts as lost after about half a minute.
    const int idle = 15;
    const int interval = 5;
    const int probes = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
    return fd;
}

} // namespace

std::unique_ptr<SerialPort> openTcpSerialPort(const std::string &device, int &error,
                                              std::string *detail) {
    error = 0;
    auto explain = [detail](std::string text) {
        if (detail != nullptr) {
            *detail = std::move(text);
        }
    };
    const std::optional<RemotePortName> name = parseRemotePortName(device);
    if (!name) {
        error = EINVAL;
        explain("a remote port is named rfc2217://HOST:PORT or tcp://HOST:PORT");
        return nullptr;
    }
    const std::string key = name->host + ":" + name->port;
    if (!claimName(key)) {
        error = EBUSY;
        explain(key + " is already open here");
        return nullptr;
    }

    addrinfo *found = nullptr;
    int systemError = 0;
    bool lookupTimedOut = false;
    const Deadline deadline = Deadline::after(kOpenMs);
    const int resolved = lookUp(*name, kOpenMs, found, systemError, lookupTimedOut);
    if (lookupTimedOut) {
        releaseName(key);
        error = ETIMEDOUT;
        explain("no answer from the name service for " + name->host + " within " +
                std::to_string(kOpenMs / 1000) + " s");
        return nullptr;
    }
    if (resolved != 0) {
        releaseName(key);
        error = resolved == EAI_SYSTEM ? systemError : ENOENT;
        const bool unknown = resolved == EAI_NONAME
#if defined(EAI_NODATA)
                             || resolved == EAI_NODATA
#endif
            ;
        explain(
            (unknown ? "host not found (" : "cannot look up " + name->host + " (") +
            std::string(resolved == EAI_SYSTEM ? std::strerror(error) : ::gai_strerror(resolved)) +
            ")");
        return nullptr;
    }
    int fd = -1;
    for (const addrinfo *a = found; a != nullptr && fd < 0 && !deadline.passed(); a = a->ai_next) {
        fd = connectTo(*a, deadline, error);
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        releaseName(key);
        if (error == 0) {
            error = ETIMEDOUT;
        }
        switch (error) {
        case ECONNREFUSED:
            explain("connection refused (nothing serves " + key + ")");
            break;
        case ETIMEDOUT:
            explain("no connection to " + key + " within " + std::to_string(kOpenMs / 1000) + " s");
            break;
        default:
            explain("cannot connect to " + key + " (" + std::strerror(error) + ")");
            break;
        }
        return nullptr;
    }
    error = 0;
    auto port = std::make_unique<TcpSerialPort>(fd, name->telnet, key); // now owns the name
    if (!port->setUp(deadline)) {
        error = port->lastError().code;
        explain(port->lastErrorDetail());
        return nullptr;
    }
    return port;
}

} // namespace vexlor
