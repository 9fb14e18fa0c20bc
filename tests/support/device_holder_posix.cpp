#include "support/device_holder.h"

#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlor::test {

namespace {

// In the child: every descriptor but the two pipe ends goes, so that the ptys and files the test
// process holds are not held by the child too.
void closeInheritedExcept(int keepA, int keepB) {
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) {
        if (fd != keepA && fd != keepB) {
            ::close(fd);
        }
    }
}

// The child's part: open or make, report the held path (empty on failure), wait for release.
[[noreturn]] void runChild(bool makePty, const std::string &path, int report, int release) {
    closeInheritedExcept(report, release);
    std::string held;
    if (makePty) {
        int master = -1;
        int slave = -1;
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            held = name;
        }
    } else if (::open(path.c_str(), O_RDWR | O_NOCTTY) >= 0) {
        held = path;
    }
    held += '\n';
    (void)::write(report, held.data(), held.size());
    char any;
    (void)::read(release, &any, 1); // until the parent closes its end
    ::_exit(0);
}

} // namespace

DeviceHolder DeviceHolder::opening(const std::string &path) {
    return DeviceHolder(Mode::Open, path);
}

DeviceHolder DeviceHolder::makingPty() {
    return DeviceHolder(Mode::MakePty, {});
}

DeviceHolder::DeviceHolder(Mode mode, const std::string &path) {
    int report[2];
    int release[2];
    if (::pipe(report) != 0) {
        return;
    }
    if (::pipe(release) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        runChild(mode == Mode::MakePty, path, report[1], release[0]);
    }
    ::close(report[1]);
    ::close(release[0]);
    release_ = release[1];
    if (pid_ < 0) {
        ::close(report[0]);
        return;
    }
    // The child's line, read to its newline: the blocking read waits for the child however slow.
    std::string line;
    char c;
    while (::read(report[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(report[0]);
    path_ = line;
}

DeviceHolder::DeviceHolder(DeviceHolder &&other) noexcept
    : pid_(other.pid_)
    , release_(other.release_)
    , path_(std::move(other.path_)) {
    other.pid_ = -1;
    other.release_ = -1;
}

DeviceHolder::~DeviceHolder() {
    if (release_ >= 0) {
        ::close(release_);
    }
    if (pid_ > 0) {
        ::waitpid(pid_, nullptr, 0);
    }
}

} // namespace vexlor::test
