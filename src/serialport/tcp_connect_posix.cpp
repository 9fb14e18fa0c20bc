// Reaching a remote port's server over POSIX sockets: the name's look-up bounded in time and
// the non-blocking connect.
//
// Look-up. An address is taken as it is. A name goes to getaddrinfo on a thread of its own, as
// getaddrinfo cannot be interrupted and a resolver that does not answer holds its caller for its
// own retries (tens of seconds); the caller waits for it until the deadline, and a late answer
// is freed by that thread.
//
// Connection. Each address is tried with a non-blocking connect until one connects or the
// deadline passes. The socket has Nagle off (a monitor forwards single keystrokes) and
// keep-alive on, so that a server that vanishes without closing is noticed as a lost connection.

#include "serialport/tcp_connect.h"

#include "serialport/bounded_call.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexlor {
namespace {

// What getaddrinfo said: its code (EAI_SYSTEM with systemError), the addresses on success, and
// whether the caller gave up waiting.
struct LookupResult {
    int code = 0;
    int systemError = 0;
    addrinfo *found = nullptr;
    bool timedOut = false;
};

LookupResult resolve(const std::string &host, const std::string &port, int flags) {
    LookupResult r;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    r.code = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &r.found);
    r.systemError = errno;
    if (r.code != 0) {
        r.found = nullptr;
    }
    return r;
}

LookupResult lookUp(const RemotePortName &name, const Deadline &deadline) {
    LookupResult r = resolve(name.host, name.port, AI_NUMERICSERV | AI_NUMERICHOST);
    if (r.code != EAI_NONAME) {
        return r;
    }
    const std::optional<LookupResult> named = callWithin<LookupResult>(
        deadline,
        [host = name.host, port = name.port] { return resolve(host, port, AI_NUMERICSERV); },
        [](LookupResult &late) {
            if (late.found != nullptr) {
                ::freeaddrinfo(late.found);
            }
        });
    if (!named) {
        r.code = EAI_AGAIN;
        r.timedOut = true;
        return r;
    }
    return *named;
}

// One address: a connected socket, or -1 with error set.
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

const RemoteErrorCodes &remoteErrorCodes() {
    static const RemoteErrorCodes codes{ENODEV, EPROTO,     ETIMEDOUT, EPROTONOSUPPORT,
                                        EBUSY,  ECONNRESET, ENOENT,    ECONNREFUSED};
    return codes;
}

RemoteConnection connectRemote(const RemotePortName &name, const Deadline &deadline) {
    const LookupResult found = lookUp(name, deadline);
    if (found.timedOut) {
        return {-1, connectFailure(ConnectFailure::LookupTimedOut, name, ETIMEDOUT, {})};
    }
    if (found.code != 0) {
        const int code = found.code == EAI_SYSTEM ? found.systemError : ENOENT;
        const bool unknown = found.code == EAI_NONAME
#if defined(EAI_NODATA)
                             || found.code == EAI_NODATA
#endif
            ;
        const std::string why =
            found.code == EAI_SYSTEM ? std::strerror(code) : ::gai_strerror(found.code);
        return {-1, connectFailure(unknown ? ConnectFailure::HostNotFound
                                           : ConnectFailure::LookupFailed,
                                   name, code, why)};
    }
    int error = 0;
    int fd = -1;
    for (const addrinfo *a = found.found; a != nullptr && fd < 0 && !deadline.passed();
         a = a->ai_next) {
        fd = connectTo(*a, deadline, error);
    }
    ::freeaddrinfo(found.found);
    if (fd >= 0) {
        return {fd, {}};
    }
    switch (error) {
    case 0:
    case ETIMEDOUT:
        return {-1, connectFailure(ConnectFailure::TimedOut, name, ETIMEDOUT, {})};
    case ECONNREFUSED:
        return {-1, connectFailure(ConnectFailure::Refused, name, error, {})};
    default:
        return {-1, connectFailure(ConnectFailure::Other, name, error, std::strerror(error))};
    }
}

} // namespace vexlor
