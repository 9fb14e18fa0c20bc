// HostSignal on POSIX: an eventfd where the system has one, else a non-blocking pipe
// (descriptor() is its read end). Only raise() and consume() are here: notify() and drain(), which
// call them, are in host_signal.cpp.

#include "capture/host_signal.h"

#include <cstdint>

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/eventfd.h>
#endif

namespace vexlor {

HostSignal::HostSignal() {
#if defined(__linux__)
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    writeFd_ = fd_;
#else
    int ends[2];
    if (pipe(ends) == 0) {
        for (int end : ends) {
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
            fcntl(end, F_SETFD, FD_CLOEXEC);
        }
        fd_ = ends[0];
        writeFd_ = ends[1];
    }
#endif
}

HostSignal::~HostSignal() {
    if (writeFd_ >= 0 && writeFd_ != fd_) {
        close(writeFd_);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

void HostSignal::raise() {
    if (writeFd_ < 0) {
        return;
    }
    // Eight bytes: an eventfd takes nothing else, and a pipe does not mind. A full counter or
    // pipe is readable already, so nothing is lost when the write fails.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(writeFd_, &one, sizeof one);
}

void HostSignal::consume() {
    if (fd_ < 0) {
        return;
    }
    std::uint64_t value = 0;
    while (read(fd_, &value, sizeof value) > 0) {
    }
}

} // namespace vexlor
