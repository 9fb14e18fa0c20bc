// PortWaiter on POSIX: poll() over the ports' descriptors and the read end of a self-pipe.
//
// wake() writes one byte into the pipe; write() is async-signal-safe, so wake() may be called
// from a signal handler as well as from any thread. The pipe is non-blocking on both ends: when it
// is full a wake-up is already pending and the extra byte is not needed. A wait that sees the
// pipe readable empties it and reports woken, so any number of wakes before a wait end exactly
// one wait. A wake that lands between that emptying and the return stays in the pipe and ends
// the next wait early: a spurious wake-up, which callers tolerate because they test their flags
// after every wait anyway; a lost one could not be tolerated.
//
// A port whose descriptor reports hang-up or error counts as ready: its next read returns the
// error at once instead of the wait sleeping on a port that will never have input again.

#include "serialport/port_waiter.h"

#include "serialport/posix_waitable.h"
#include "serialport/self_pipe.h"
#include "serialport/serial_port.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

namespace vexlor {

struct PortWaiter::Impl {
    SelfPipe pipe;
};

PortWaiter::PortWaiter()
    : impl_(std::make_unique<Impl>()) {
    if (!impl_->pipe.ok()) {
        // Without its pipe the waiter could neither wait nor be woken; descriptors running out
        // this early leaves the program nothing sensible to do.
        errno = impl_->pipe.errorCode();
        std::perror("PortWaiter: pipe2");
        std::abort();
    }
}

PortWaiter::~PortWaiter() = default;

void PortWaiter::wake() {
    impl_->pipe.notify();
}

PortWaiter::Ready PortWaiter::wait(SerialPort *first, SerialPort *second, int timeoutMs) {
    return wait(first, Interest{}, second, Interest{}, timeoutMs);
}

namespace {

short eventsFor(PortWaiter::Interest interest) {
    return static_cast<short>((interest.input ? POLLIN : 0) | (interest.output ? POLLOUT : 0));
}

} // namespace

PortWaiter::Ready PortWaiter::wait(SerialPort *first, Interest firstInterest, SerialPort *second,
                                   Interest secondInterest, int timeoutMs) {
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = pollfd{impl_->pipe.readFd(), POLLIN, 0};
    int firstAt = -1;
    int secondAt = -1;
    // Every port of a POSIX backend is waitable; one that were not would only make no
    // descriptor to poll (and be read at the next pass anyway).
    if (const auto *w = dynamic_cast<const PosixWaitable *>(first)) {
        firstAt = static_cast<int>(count);
        fds[count++] = pollfd{w->pollFd(), eventsFor(firstInterest), 0};
    }
    if (const auto *w = dynamic_cast<const PosixWaitable *>(second)) {
        secondAt = static_cast<int>(count);
        fds[count++] = pollfd{w->pollFd(), eventsFor(secondInterest), 0};
    }

    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int ready = 0;
    for (;;) {
        int left = -1;
        if (timeoutMs >= 0) {
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
            left = rest.count() > 0 ? static_cast<int>(rest.count()) : 0;
        }
        ready = ::poll(fds, count, left);
        if (ready >= 0 || errno != EINTR) {
            break;
        }
    }

    Ready result;
    if (ready <= 0) {
        return result;
    }
    constexpr short kReady = POLLIN | POLLHUP | POLLERR | POLLNVAL;
    if (fds[0].revents & POLLIN) {
        impl_->pipe.drain();
        result.woken = true;
    }
    result.first = firstAt >= 0 && (fds[firstAt].revents & kReady) != 0;
    result.second = secondAt >= 0 && (fds[secondAt].revents & kReady) != 0;
    result.firstWritable = firstAt >= 0 && (fds[firstAt].revents & POLLOUT) != 0;
    result.secondWritable = secondAt >= 0 && (fds[secondAt].revents & POLLOUT) != 0;
    return result;
}

} // namespace vexlor
