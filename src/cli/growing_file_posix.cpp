// GrowingFile on POSIX: pwrite at the offset, fdatasync for the flush (the file's size is data
// in its terms), posix_fadvise(POSIX_FADV_DONTNEED) to release flushed bytes from the page cache,
// rename(2), which replaces the target atomically.

#include "cli/growing_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace vexlor::cli {

GrowingFile::~GrowingFile() {
    close();
}

int GrowingFile::create(const std::string &path) {
    close();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    handle_ = fd;
    return 0;
}

int GrowingFile::writeAt(const void *data, std::size_t size, long long offset) {
    if (handle_ < 0) {
        return EBADF;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    while (size > 0) {
        const ssize_t n =
            ::pwrite(static_cast<int>(handle_), bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return ENOSPC; // a write that makes no progress: nothing more fits
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

int GrowingFile::flush() {
    if (handle_ < 0) {
        return EBADF;
    }
    return ::fdatasync(static_cast<int>(handle_)) == 0 ? 0 : errno;
}

void GrowingFile::release(long long offset, std::size_t size) {
    if (handle_ < 0 || size == 0) {
        return;
    }
    // Whole pages inside the range only. The system keeps a partial first page by itself, but
    // drops a partial last one that holds the file's end, which the next write would then have
    // to read back from the disk first.
    static const long long page = [] {
        const long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<long long>(n) : 4096LL;
    }();
    const long long begin = (offset + page - 1) / page * page;
    const long long end = (offset + static_cast<long long>(size)) / page * page;
    if (end <= begin) {
        return;
    }
    // Flushed bytes are clean: the system drops them without writing anything. The result is
    // only a hint's, so it is not looked at.
    ::posix_fadvise(static_cast<int>(handle_), static_cast<off_t>(begin),
                    static_cast<off_t>(end - begin), POSIX_FADV_DONTNEED);
}

int GrowingFile::close() {
    if (handle_ < 0) {
        return 0;
    }
    const int closed = ::close(static_cast<int>(handle_));
    handle_ = -1;
    return closed == 0 ? 0 : errno;
}

int renameOver(const std::string &from, const std::string &to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int removeFile(const std::string &path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

std::vector<std::string> fallbackFolders() {
    std::vector<std::string> out;
    const char *tmp = std::getenv("TMPDIR");
    out.emplace_back(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        out.emplace_back(home);
    }
    return out;
}

long currentProcessId() {
    return static_cast<long>(::getpid());
}

} // namespace vexlor::cli
