#include "demo/demo_pty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vexlor::demo {

DemoPty::~DemoPty() {
    if (near_ >= 0) {
        ::close(near_);
    }
    if (far_ >= 0) {
        ::close(far_);
    }
}

bool DemoPty::open(std::string &error) {
    char name[128] = {};
    if (::openpty(&far_, &near_, name, nullptr, nullptr) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    path_ = name;
    // Raw on the program's end until the program configures it: no echo back to the device, no
    // line editing, no CR/LF translation of the demo's binary frames.
    termios tio{};
    if (::tcgetattr(near_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(near_, TCSANOW, &tio);
    }
    ::fcntl(far_, F_SETFD, FD_CLOEXEC);
    ::fcntl(near_, F_SETFD, FD_CLOEXEC);
    const int flags = ::fcntl(far_, F_GETFL);
    ::fcntl(far_, F_SETFL, flags | O_NONBLOCK);
    return true;
}

DemoPty::Wake DemoPty::wait(int stopFd, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        // Round up so that a wait never returns just before its deadline and spins.
        const int timeout = left <= 0 ? 0 : static_cast<int>(left) + 1;
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {far_, POLLIN, 0}};
        const int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (fds[0].revents != 0) {
            return Wake::Stop;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return Wake::Input;
        }
        if (n > 0) {
            // A hang-up without input cannot happen while we hold the near end; should it
            // happen anyway, sleep out the deadline on the stop pipe alone instead of spinning.
            pollfd stop{stopFd, POLLIN, 0};
            ::poll(&stop, 1, timeout);
            return stop.revents != 0 ? Wake::Stop : Wake::Timeout;
        }
        return Wake::Timeout;
    }
}

std::size_t DemoPty::readAvailable(std::uint8_t *buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(far_, buffer, size);
        if (n > 0) {
            return static_cast<std::size_t>(n);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return 0;
    }
}

void DemoPty::send(const std::vector<std::uint8_t> &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(far_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return; // full (EAGAIN) or gone: the rest is dropped
        }
    }
}

void DemoPty::dropStaleBacklog(int limit) {
    int waiting = 0;
    if (::ioctl(near_, FIONREAD, &waiting) == 0 && waiting > limit) {
        ::tcflush(near_, TCIFLUSH);
    }
}

} // namespace vexlor::demo
