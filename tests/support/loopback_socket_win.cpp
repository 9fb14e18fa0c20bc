// Loopback sockets for tests over Winsock (started here once, left running for the program).

#include "support/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace vexlor::test {
namespace {

// The first call starts Winsock and its result is kept, so a failed start is not tried again. Code
// that makes a socket asks here first, since socket calls fail until Winsock is started.
bool winsockStarted() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    return a;
}

SOCKET handle(LoopbackSocket s) {
    return static_cast<SOCKET>(s);
}

bool readable(SOCKET s, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Whole seconds, then the rest in microseconds: 1500 ms becomes 1 s and 500000 us. Winsock
    // ignores the first argument of select.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::select(0, &set, nullptr, nullptr, &limit) > 0;
}

// The handle is not inherited by child processes, which could otherwise keep a port or connection
// open after the test closed it.
SOCKET newSocket() {
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

} // namespace

LoopbackListener::LoopbackListener(int backlog, int port) {
    if (!winsockStarted()) {
        return;
    }
    const SOCKET s = newSocket();
    sockaddr_in a = loopback(port);
    if (s != INVALID_SOCKET) {
        const BOOL one = TRUE;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one), sizeof one);
    }
    int len = sizeof a;
    // A port of 0 is replaced in a by the one the system chose, once getsockname has run. A
    // failure at any step closes the socket and leaves the members at -1 and 0.
    if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(s, backlog) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (s != INVALID_SOCKET) {
            ::closesocket(s);
        }
        return;
    }
    socket_ = static_cast<LoopbackSocket>(s);
    port_ = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() {
    closeSocket(socket_);
}

LoopbackSocket LoopbackListener::accept(int timeoutMs) {
    if (socket_ < 0 || !readable(handle(socket_), timeoutMs)) {
        return -1;
    }
    const SOCKET s = ::accept(handle(socket_), nullptr, nullptr);
    // INVALID_SOCKET belongs to an unsigned type, so failure is turned into the -1 that callers
    // compare with.
    return s == INVALID_SOCKET ? -1 : static_cast<LoopbackSocket>(s);
}

int LoopbackListener::unusedPort() {
    const LoopbackListener listener;
    return listener.port();
}

LoopbackSocket connectLoopback(int port) {
    // A test may connect without having made a listener, so Winsock may still have to be started
    // here.
    if (!winsockStarted()) {
        return -1;
    }
    const SOCKET s = newSocket();
    const sockaddr_in a = loopback(port);
    if (s != INVALID_SOCKET &&
        ::connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::closesocket(s);
        return -1;
    }
    return s == INVALID_SOCKET ? -1 : static_cast<LoopbackSocket>(s);
}

bool sendAll(LoopbackSocket s, const std::vector<std::uint8_t> &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Winsock counts in int and may take fewer bytes than offered; done moves on by what was
        // taken, and an empty vector succeeds without a call.
        const int r = ::send(handle(s), reinterpret_cast<const char *>(bytes.data() + done),
                             static_cast<int>(bytes.size() - done), 0);
        if (r <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    return true;
}

std::vector<std::uint8_t> receiveSome(LoopbackSocket s, int timeoutMs) {
    // select also reports a closed connection as readable; recv then returns 0, and the caller
    // gets the same empty vector as after a timeout.
    if (!readable(handle(s), timeoutMs)) {
        return {};
    }
    std::vector<std::uint8_t> b(4096);
    const int r =
        ::recv(handle(s), reinterpret_cast<char *>(b.data()), static_cast<int>(b.size()), 0);
    b.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return b;
}

void sendAtOnce(LoopbackSocket s) {
    const BOOL one = TRUE;
    ::setsockopt(handle(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one),
                 sizeof one);
}

void shutdownSocket(LoopbackSocket s) {
    ::shutdown(handle(s), SD_BOTH);
}

void closeSocket(LoopbackSocket s) {
    // -1 is passed over, which the listener's destructor relies on after a constructor that
    // failed.
    if (s >= 0) {
        ::closesocket(handle(s));
    }
}

} // namespace vexlor::test
