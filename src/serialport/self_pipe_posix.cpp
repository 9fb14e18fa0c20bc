/*
 * Carries wake-ups as bytes through one pipe made in the constructor; drain() folds all those
 * queued into a single answer, so notifications are not counted.
 */
#include "serialport/self_pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace vexlor {

SelfPipe::SelfPipe() {
    int fds[2] = {-1, -1};
    // Flags set by pipe2() itself leave no gap in which another thread's fork and exec could
    // inherit the ends.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        error_ = errno;
        return;
    }
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
}

SelfPipe::~SelfPipe() {
    for (const int fd : {readEnd_, writeEnd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void SelfPipe::notify() const noexcept {
    const int saved = errno; // a signal handler's interrupted code must see its own errno
    const char one = 1;
    ssize_t r;
    do {
        r = ::write(writeEnd_, &one, 1);
    } while (r < 0 && errno == EINTR);
    errno = saved;
}

bool SelfPipe::drain() const noexcept {
    bool any = false;
    char sink[64];
    ssize_t n;
    // With 100 bytes queued, reads return 64, then 36, then fail with EAGAIN, ending the loop.
    while ((n = ::read(readEnd_, sink, sizeof sink)) > 0 || (n < 0 && errno == EINTR)) {
        any = any || n > 0;
    }
    return any;
}

} // namespace vexlor
