// Reaching a remote port's server over POSIX sockets: the process-wide claims, the name's
// look-up bounded in time, and the non-blocking connect.
//
// Claims. A server normally serves one client per port and turns away a second one, but only
// after accepting it; within this process a second open of the same HOST:PORT fails at once
// with EBUSY, as a local port's lock would, so that a thru port cannot name the monitored port.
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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vexlor {
namespace {

// Remote ports claimed in this process, by key. Never destroyed: an attempt to reopen a lost
// port may still run on its own thread while the process exits.
std::mutex &claimsMutex = *new std::mutex;
std::set<std::string> &claims = *new std::set<std::string>;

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

// What getaddrinfo said: its code (EAI_SYSTEM with systemError), the addresses on success, and
// whether the caller gave up waiting (the code is EAI_AGAIN then).
struct LookupResult {
    int code = 0;
    int systemError = 0;
    addrinfo *found = nullptr;
    bool timedOut = false;
};

LookupResult lookUp(const RemotePortName &name, const Deadline &deadline) {
    LookupResult r;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    r.code = ::getaddrinfo(name.host.c_str(), name.port.c_str(), &hints, &r.found);
    r.systemError = errno;
    if (r.code != EAI_NONAME) {
        return r;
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
        r.found = nullptr;
        r.code = ::getaddrinfo(name.host.c_str(), name.port.c_str(), &hints, &r.found);
        r.systemError = errno;
        return r;
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_for(lock, std::chrono::milliseconds(std::max(deadline.waitMs(), 0)),
                               [&] { return lookup->finished; })) {
        lookup->abandoned = true;
        r.code = EAI_AGAIN;
        r.timedOut = true;
        return r;
    }
    r.code = lookup->result;
    r.systemError = lookup->systemError;
    r.found = lookup->found;
    return r;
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

PortError failure(int code, std::string detail) {
    PortError error = portErrorOf(code);
    error.detail = std::move(detail);
    return error;
}

std::string seconds(int ms) {
    return std::to_string(ms / 1000) + " s";
}

} // namespace

std::string remotePortKey(const RemotePortName &name) {
    return name.host + ":" + name.port;
}

RemotePortClaim::RemotePortClaim(std::string key)
    : key_(std::move(key)) {
    const std::lock_guard lock(claimsMutex);
    held_ = claims.insert(key_).second;
}

RemotePortClaim::~RemotePortClaim() {
    if (held_) {
        const std::lock_guard lock(claimsMutex);
        claims.erase(key_);
    }
}

RemotePortClaim::RemotePortClaim(RemotePortClaim &&other) noexcept
    : key_(std::move(other.key_))
    , held_(other.held_) {
    other.held_ = false;
}

RemoteConnection connectRemote(const RemotePortName &name, const Deadline &deadline) {
    const LookupResult found = lookUp(name, deadline);
    if (found.timedOut) {
        return {-1, failure(ETIMEDOUT, "no answer from the name service for " + name.host +
                                           " within " + seconds(kRemoteOpenMs))};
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
        return {-1, failure(code,
                            (unknown ? "host not found (" : "cannot look up " + name.host + " (") +
                                why + ")")};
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
    const std::string key = remotePortKey(name);
    switch (error) {
    case 0:
    case ETIMEDOUT:
        return {-1, failure(ETIMEDOUT,
                            "no connection to " + key + " within " + seconds(kRemoteOpenMs))};
    case ECONNREFUSED:
        return {-1, failure(error, "connection refused (nothing serves " + key + ")")};
    default:
        return {-1, failure(error, "cannot connect to " + key + " (" + std::strerror(error) + ")")};
    }
}

} // namespace vexlor
