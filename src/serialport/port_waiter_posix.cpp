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
//
// A port that watches its lines beside its input (PosixWaitable::pollLineFd()) takes one more
// slot while its input is watched; a line change ends the wait as a wake-up.
//
// Room for output is asked of the port's output descriptor (PosixWaitable::pollOutputFd()),
// which for a remote port is its socket while its input readiness is a descriptor of its own; a
// port then takes two slots in the poll set.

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
    // The pipe, then per port its descriptor and, for a port whose room is told by another
    // descriptor than its input, that one.
    pollfd fds[7];
    nfds_t count = 0;
    fds[count++] = pollfd{impl_->pipe.readFd(), POLLIN, 0};
    struct Slots {
        int in = -1;
        int out = -1;
        int line = -1;
    };
    // Every port of a POSIX backend is waitable; one that were not would only make no
    // descriptor to poll (and be read at the next pass anyway).
    auto add = [&](const SerialPort *port, Interest interest) {
        Slots slots;
        const auto *w = dynamic_cast<const PosixWaitable *>(port);
        if (w == nullptr) {
            return slots;
        }
        const int inFd = w->pollFd();
        const int outFd = w->pollOutputFd();
        slots.in = static_cast<int>(count);
        if (outFd == inFd || !interest.output) {
            fds[count++] = pollfd{inFd, eventsFor(interest), 0};
            slots.out = slots.in;
        } else {
            fds[count++] = pollfd{inFd, eventsFor(Interest{interest.input, false}), 0};
            slots.out = static_cast<int>(count);
            fds[count++] = pollfd{outFd, POLLOUT, 0};
        }
        const int lineFd = w->pollLineFd();
        if (lineFd >= 0 && interest.input) {
            slots.line = static_cast<int>(count);
            fds[count++] = pollfd{lineFd, POLLIN, 0};
        }
        return slots;
    };
    const Slots firstAt = add(first, firstInterest);
    const Slots secondAt = add(second, secondInterest);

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
    constexpr short kFailed = POLLHUP | POLLERR | POLLNVAL;
    if (fds[0].revents & POLLIN) {
        impl_->pipe.drain();
        result.woken = true;
    }
    auto inputOf = [&](Slots at) {
        return at.in >= 0 && ((fds[at.in].revents & kReady) != 0 ||
                              (at.out != at.in && (fds[at.out].revents & kFailed) != 0));
    };
    auto roomOf = [&](Slots at) { return at.out >= 0 && (fds[at.out].revents & POLLOUT) != 0; };
    // A line change ends the wait; the pass takes it after its reads (and only then empties the
    // descriptor), whether or not there was input.
    for (const Slots &at : {firstAt, secondAt}) {
        if (at.line >= 0 && (fds[at.line].revents & POLLIN) != 0) {
            result.woken = true;
        }
    }
    result.first = inputOf(firstAt);
    result.second = inputOf(secondAt);
    result.firstWritable = roomOf(firstAt);
    result.secondWritable = roomOf(secondAt);
    return result;
}

} // namespace vexlor
