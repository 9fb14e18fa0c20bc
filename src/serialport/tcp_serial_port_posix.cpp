// Remote serial ports over POSIX sockets: the socket calls of the remote port
// (remote_serial_port.h) and its readiness for the POSIX waiter.
//
// Readiness. So that a waiter never sleeps on bytes already decoded here, pollFd() is not the
// socket but an epoll set over the socket and an eventfd that is readable exactly while the port
// holds decoded input; poll() on it behaves like poll() on a descriptor that has input. (Without
// epoll it is the socket itself.) Room for output is the socket's own: pollOutputFd() is the
// socket, whatever pollFd() is. End of stream, a reset or an error poll the socket readable, so
// a waiter wakes and the next read reports the loss.

#include "serialport/posix_waitable.h"
#include "serialport/remote_serial_port.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/epoll.h>
#include <sys/eventfd.h>
#endif

namespace vexlor {
namespace {

class PosixRemotePort final : public RemoteSerialPort, public PosixWaitable {
public:
    PosixRemotePort(int fd, bool telnet, RemotePortClaim claim)
        : RemoteSerialPort(telnet, std::move(claim))
        , fd_(fd) {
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

    ~PosixRemotePort() override {
        for (const int fd : {epoll_, event_, fd_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    PosixRemotePort(const PosixRemotePort &) = delete;
    PosixRemotePort &operator=(const PosixRemotePort &) = delete;

    int pollFd() const override {
        return handle_;
    }
    int pollOutputFd() const override {
        return fd_;
    }

private:
    Transfer receive(std::uint8_t *buffer, std::size_t size) override {
        ssize_t r;
        do {
            r = ::recv(fd_, buffer, size, 0);
        } while (r < 0 && errno == EINTR);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return {};
        }
        if (r <= 0) {
            return {0, true, r == 0 ? 0 : errno};
        }
        return {static_cast<std::size_t>(r), false, 0};
    }

    Transfer send(const std::uint8_t *bytes, std::size_t size) override {
        ssize_t r;
        do {
            r = ::send(fd_, bytes, size, MSG_NOSIGNAL);
        } while (r < 0 && errno == EINTR);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return {};
        }
        if (r < 0) {
            return {0, true, errno};
        }
        return {static_cast<std::size_t>(r), false, 0};
    }

    void waitSocket(bool input, bool output, int timeoutMs) override {
        pollfd p{fd_, static_cast<short>((input ? POLLIN : 0) | (output ? POLLOUT : 0)), 0};
        // EINTR and time-out alike: the caller looks again. Neither direction: a pause.
        ::poll(input || output ? &p : nullptr, input || output ? 1 : 0, timeoutMs);
    }

    void shutdownSocket() override {
        ::shutdown(fd_, SHUT_RDWR);
    }

    // Keeps the eventfd readable exactly while decoded input waits here.
    void readinessChanged() override {
#if defined(__linux__)
        if (handle_ != epoll_) {
            return;
        }
        const bool want = hasBuffered();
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
    int epoll_ = -1;
    int event_ = -1;
    int handle_ = fd_;
    bool signalled_ = false;
};

} // namespace

OpenedPort openTcpSerialPort(const std::string &device) {
    return openRemotePort(
        device,
        [](const RemotePortName &name, const Deadline &deadline, RemotePortClaim &claim,
           PortError &error) -> std::unique_ptr<RemoteSerialPort> {
            RemoteConnection connection = connectRemote(name, deadline);
            if (connection.socket < 0) {
                error = std::move(connection.error);
                return nullptr;
            }
            return std::make_unique<PosixRemotePort>(static_cast<int>(connection.socket),
                                                     name.telnet, std::move(claim));
        });
}

} // namespace vexlor
