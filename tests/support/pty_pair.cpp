/*
 * Makes a raw pseudo-terminal pair, moves bytes through its master side, and overrides an
 * environment variable for a scope. send() loops over partial writes until all is out or a lasting
 * error comes. receive() gathers pieces until the count, the deadline or such an error ends it,
 * and returns what it has.
 */
#include "support/pty_pair.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace vexlor::test {

PtyPair::PtyPair() {
    char name[128] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "openpty failed: %s\n", std::strerror(errno));
        std::abort();
    }
    path_ = name;
    // Raw on both, so that no echo, newline translation or signal character alters the bytes.
    for (int fd : {master_, slave_}) {
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    // A program started by exec must not inherit an end, or the pty would outlive this object's
    // close.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() {
    closeNearEnd();
    if (master_ >= 0) {
        ::close(master_);
    }
}

void PtyPair::closeNearEnd() {
    if (slave_ >= 0) {
        ::close(slave_);
        // Makes a second call, such as the destructor's, harmless: the old number may belong to
        // another file by then.
        slave_ = -1;
    }
}

void PtyPair::send(const std::vector<std::uint8_t> &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            std::fprintf(stderr, "pty write failed: %s\n", std::strerror(errno));
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void PtyPair::send(const std::string &text) {
    send(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> PtyPair::receive(std::size_t count, int timeoutMs) {
    std::vector<std::uint8_t> out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            break;
        }
        pollfd p{master_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the time left is worked out
        // afresh.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        std::uint8_t buf[4096];
        // Bytes beyond count stay queued for the next call: for count 5000, a full first read of
        // 4096 leaves 904 to ask for.
        std::size_t want = std::min(sizeof buf, count - out.size());
        ssize_t n = ::read(master_, buf, want);
        if (n > 0) {
            out.insert(out.end(), buf, buf + n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            break;
        }
    }
    return out;
}

ScopedComMapping::ScopedComMapping(int number, const std::string &path)
    : name_("VEXLOR_COM" + std::to_string(number)) {
    if (const char *old = std::getenv(name_.c_str())) {
        hadOld_ = true;
        // Copied, because the setenv below may invalidate the pointer from getenv.
        old_ = old;
    }
    ::setenv(name_.c_str(), path.c_str(), 1);
}

ScopedComMapping::~ScopedComMapping() {
    // A variable that was unset before is removed, not left empty.
    if (hadOld_) {
        ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

} // namespace vexlor::test
