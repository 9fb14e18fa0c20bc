// Loopback sockets for tests over POSIX sockets.

#include "support/loopback_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexlor::test {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

// poll also reports a hang-up or an error as an event, so true does not promise bytes: the recv
// that follows may return 0. A timeout and a failed poll both give false.
bool readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace

LoopbackListener::LoopbackListener(int backlog, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    if (fd >= 0) {
        // Has to be set before bind to have an effect on it.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    socklen_t len = sizeof a;
    // getsockname writes the bound address over a, which is how a request for port 0 learns the
    // number chosen. On any failure the members keep -1 and 0, so ok() is false.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    socket_ = fd;
    port_ = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() {
    if (socket_ >= 0) {
        ::close(static_cast<int>(socket_));
    }
}

LoopbackSocket LoopbackListener::accept(int timeoutMs) {
    const int fd = static_cast<int>(socket_);
    if (fd < 0 || !readable(fd, timeoutMs)) {
        return -1;
    }
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
}

// The listener closes as this returns, which frees the port again; the result is 0 when it could
// not be set up.
int LoopbackListener::unusedPort() {
    const LoopbackListener listener;
    return listener.port();
}

LoopbackSocket connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(LoopbackSocket s, const std::vector<std::uint8_t> &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part: if it takes 6000 of 10000 bytes, the next call starts at 6000
        // with 4000 to go. MSG_NOSIGNAL makes a closed connection an error result instead of a
        // SIGPIPE that would end the test program.
        const ssize_t r =
            ::send(static_cast<int>(s), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    return true;
}

std::vector<std::uint8_t> receiveSome(LoopbackSocket s, int timeoutMs) {
    if (!readable(static_cast<int>(s), timeoutMs)) {
        return {};
    }
    std::vector<std::uint8_t> b(4096);
    const ssize_t r = ::recv(static_cast<int>(s), b.data(), b.size(), 0);
    // One call returns at most 4096 bytes, so a longer message takes several; a close (0) and an
    // error (-1) both become an empty vector.
    b.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return b;
}

void sendAtOnce(LoopbackSocket s) {
    const int one = 1;
    ::setsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void shutdownSocket(LoopbackSocket s) {
    ::shutdown(static_cast<int>(s), SHUT_RDWR);
}

void closeSocket(LoopbackSocket s) {
    if (s >= 0) {
        ::close(static_cast<int>(s));
    }
}

} // namespace vexlor::test
