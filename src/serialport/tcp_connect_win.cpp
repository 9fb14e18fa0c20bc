// Reaching a remote port's server over Winsock: the name's look-up bounded in time and the
// non-blocking connect.
//
// Winsock is started once, at the first connection, and left running for the process.
//
// Look-up. An address is taken as it is. A name goes to getaddrinfo on a thread of its own, as
// getaddrinfo cannot be interrupted and a resolver that does not answer holds its caller for its
// own retries; the caller waits for it until the deadline, and a late answer is freed by that
// thread.
//
// Connection. Each address is tried with a non-blocking connect until one connects or the
// deadline passes; select() reports a connect that failed in its exception set. The socket is
// not inherited by child processes, has Nagle off (a monitor forwards single keystrokes) and
// keep-alive on with short probes, so that a server that vanishes without closing is noticed as
// a lost connection after about half a minute.

#include "serialport/tcp_connect.h"

#include "serialport/bounded_call.h"

#include <algorithm>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mstcpip.h>
#include <windows.h>

namespace vexlor {
namespace {

// What getaddrinfo said: its code (a Winsock code), the addresses on success, and whether the
// caller gave up waiting.
struct LookupResult {
    int code = 0;
    addrinfo *found = nullptr;
    bool timedOut = false;
};

LookupResult resolve(const std::string &host, const std::string &port, int flags) {
    LookupResult r;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    r.code = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &r.found);
    if (r.code != 0) {
        r.found = nullptr;
    }
    return r;
}

LookupResult lookUp(const RemotePortName &name, const Deadline &deadline) {
    LookupResult r = resolve(name.host, name.port, AI_NUMERICHOST);
    if (r.code != EAI_NONAME) {
        return r;
    }
    const std::optional<LookupResult> named = callWithin<LookupResult>(
        deadline, [host = name.host, port = name.port] { return resolve(host, port, 0); },
        [](LookupResult &late) {
            if (late.found != nullptr) {
                ::freeaddrinfo(late.found);
            }
        });
    if (!named) {
        r.code = WSATRY_AGAIN;
        r.timedOut = true;
        return r;
    }
    return *named;
}

// One address: a connected socket, or INVALID_SOCKET with error set.
SOCKET connectTo(const addrinfo &a, const Deadline &deadline, int &error) {
    const SOCKET s = ::WSASocketW(a.ai_family, a.ai_socktype, a.ai_protocol, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return INVALID_SOCKET;
    }
    auto giveUp = [&](int code) {
        error = code;
        ::closesocket(s);
        return INVALID_SOCKET;
    };
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        return giveUp(::WSAGetLastError());
    }
    if (::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) != 0) {
        const int code = ::WSAGetLastError();
        if (code != WSAEWOULDBLOCK && code != WSAEINPROGRESS) {
            return giveUp(code);
        }
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        const int ms = std::max(deadline.waitMs(), 0);
        timeval limit{ms / 1000, (ms % 1000) * 1000};
        // Winsock's select is not interrupted by signals: an error is the socket's own.
        const int ready = ::select(0, nullptr, &writable, &failed, &limit);
        if (ready == 0) {
            return giveUp(WSAETIMEDOUT);
        }
        if (ready < 0) {
            return giveUp(::WSAGetLastError());
        }
        if (FD_ISSET(s, &failed)) {
            int soError = 0;
            int len = sizeof soError;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&soError), &len);
            return giveUp(soError != 0 ? soError : WSAECONNREFUSED);
        }
    }
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
    ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&one), sizeof one);
    // A server that disappears without closing counts as lost after about half a minute.
    tcp_keepalive probes{1, 15000, 5000};
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &probes, sizeof probes, nullptr, 0, &returned, nullptr,
               nullptr);
    return s;
}

// Winsock's start-up code, 0 once it runs.
int winsockStarted() {
    static const int code = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return code;
}

} // namespace

const RemoteErrorCodes &remoteErrorCodes() {
    static const RemoteErrorCodes codes{
        ERROR_DEVICE_NOT_CONNECTED, ERROR_INVALID_DATA, WSAETIMEDOUT,
        WSAEPROTONOSUPPORT,         ERROR_BUSY,         WSAECONNRESET,
        WSAHOST_NOT_FOUND,          WSAECONNREFUSED};
    return codes;
}

RemoteConnection connectRemote(const RemotePortName &name, const Deadline &deadline) {
    if (const int code = winsockStarted(); code != 0) {
        return {-1, connectFailure(ConnectFailure::Other, name, code, systemErrorText(code))};
    }
    const LookupResult found = lookUp(name, deadline);
    if (found.timedOut) {
        return {-1, connectFailure(ConnectFailure::LookupTimedOut, name, WSAETIMEDOUT, {})};
    }
    if (found.code != 0) {
        const bool unknown = found.code == WSAHOST_NOT_FOUND || found.code == WSANO_DATA;
        return {-1, connectFailure(
                        unknown ? ConnectFailure::HostNotFound : ConnectFailure::LookupFailed, name,
                        unknown ? WSAHOST_NOT_FOUND : found.code, systemErrorText(found.code))};
    }
    int error = 0;
    SOCKET s = INVALID_SOCKET;
    for (const addrinfo *a = found.found; a != nullptr && s == INVALID_SOCKET && !deadline.passed();
         a = a->ai_next) {
        s = connectTo(*a, deadline, error);
    }
    ::freeaddrinfo(found.found);
    if (s != INVALID_SOCKET) {
        return {static_cast<std::intptr_t>(s), {}};
    }
    switch (error) {
    case 0:
    case WSAETIMEDOUT:
        return {-1, connectFailure(ConnectFailure::TimedOut, name, WSAETIMEDOUT, {})};
    case WSAECONNREFUSED:
        return {-1, connectFailure(ConnectFailure::Refused, name, error, {})};
    default:
        return {-1, connectFailure(ConnectFailure::Other, name, error, systemErrorText(error))};
    }
}

} // namespace vexlor
