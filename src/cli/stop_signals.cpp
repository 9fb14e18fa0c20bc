/*
 * Turns SIGINT and SIGTERM into a stored signal number and a byte in a pipe that waitFor() polls.
 * The pipe is made before the handlers are installed, and the old handlers return before it is
 * closed, because the handler writes to it.
 */
#include "cli/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vexlor::cli {

namespace {

// Lock-free, so safe to store from a handler on whichever thread the signal lands on.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
int gPipe[2] = {-1, -1};
struct sigaction gOldInt {};
struct sigaction gOldTerm {};
bool gInstalled = false;

extern "C" void onStopSignal(int number) {
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    // Stored before the write, so a waiter woken by the byte already finds raised() true.
    gSignal.store(number);
    const char byte = 1;
    // Non-blocking: a full pipe already says what this byte would.
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals() {
    gSignal.store(0);
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    gInstalled = ::sigaction(SIGINT, &action, &gOldInt) == 0 &&
                 ::sigaction(SIGTERM, &action, &gOldTerm) == 0;
}

StopSignals::~StopSignals() {
    if (gInstalled) {
        ::sigaction(SIGINT, &gOldInt, nullptr);
        ::sigaction(SIGTERM, &gOldTerm, nullptr);
        gInstalled = false;
    }
    for (int &fd : gPipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

bool StopSignals::ok() const {
    return gInstalled;
}

bool StopSignals::raised() const {
    return gSignal.load() != 0;
}

int StopSignals::signalNumber() const {
    return gSignal.load();
}

bool StopSignals::waitFor(std::chrono::milliseconds timeout) {
    if (raised()) {
        return true;
    }
    pollfd p{gPipe[0], POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (n > 0) {
        char drain[16];
        // The pipe is non-blocking, so read fails once it is empty and the loop ends instead of
        // hanging.
        while (::read(gPipe[0], drain, sizeof drain) > 0) {
        }
    }
    // The flag decides, not poll's result: a signal can interrupt poll, which then returns -1.
    return raised();
}

} // namespace vexlor::cli
