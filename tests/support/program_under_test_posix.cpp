/*
 * Drives a terminal descriptor that does not block, waiting in short polls under a steady-clock
 * deadline. read() is built on readNow(), so both drain the line the same way. setLine() and
 * write() record a failure with gtest as well as returning false.
 */
#include "support/program_under_test.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace vexlor::test {

// O_NONBLOCK makes an idle line answer EAGAIN, which readNow() needs to end its loop; O_NOCTTY
// keeps the terminal from becoming the test's controlling one.
ProgramUnderTest::ProgramUnderTest(const std::string &path)
    : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) {}

ProgramUnderTest::~ProgramUnderTest() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool ProgramUnderTest::setLine(speed_t speed, tcflag_t cflag, tcflag_t iflag) {
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) {
        ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
        return false;
    }
    cfmakeraw(&tio);
    // Cleared before the caller's bits go in, so that a CSTOPB or CRTSCTS from an earlier call
    // does not survive one that omits it.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    tio.c_cflag |= CS8 | cflag;
    tio.c_iflag |= iflag;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) {
        ADD_FAILURE() << "tcsetattr: " << std::strerror(errno);
        return false;
    }
    return true;
}

bool ProgramUnderTest::write(const std::string &text) {
    std::size_t done = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (done < text.size() && std::chrono::steady_clock::now() < until) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        } else {
            // No room yet, or interrupted: wait at most 100 ms, then check the 20 s limit again.
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
    EXPECT_EQ(done, text.size()) << "the program could not write all";
    return done == text.size();
}

std::string ProgramUnderTest::read(std::size_t count, int timeoutMs) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
        const std::string now = readNow();
        // The result can exceed count, since readNow() takes all it finds: with count 3 and 10
        // bytes waiting, 10 come back.
        got += now;
        if (now.empty()) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 100);
        }
    }
    return got;
}

std::string ProgramUnderTest::readNow() {
    std::string got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            return got;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace vexlor::test
