// GrowingFile on POSIX: pwrite at the offset, fdatasync for the flush (the file's size is data
// in its terms), posix_fadvise(POSIX_FADV_DONTNEED) to release flushed bytes from the page cache,
// rename(2), which replaces the target atomically. Uncached writes go through a second
// descriptor opened with O_DIRECT where the system has it, in whole aligned blocks; the file's
// size and its durability are the buffered descriptor's as ever (fdatasync covers both).

#include "cli/growing_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vexlor::cli {

namespace {

// The alignment of an uncached write's address, offset and length: a page, which is a whole
// number of blocks on the disks and file systems that take such writes (512 or 4096 bytes). A
// file system that wants more refuses the write, and the bytes then go through the cache.
constexpr std::size_t kUncachedAlign = 4096;
// The most one uncached write moves, and the size of the buffer it goes through.
constexpr std::size_t kUncachedBlock = std::size_t{1} << 20;

} // namespace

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
#if defined(O_DIRECT)
    // Not every file system takes it (EINVAL): then every write goes through the cache.
    uncached_ = ::open(path.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
#endif
    return 0;
}

int GrowingFile::writeAt(const void *data, std::size_t size, long long offset) {
    if (handle_ < 0) {
        return EBADF;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    // pwrite may take fewer bytes than asked. If 3000 of 8192 are written, the next round sends
    // the remaining 5192 from 3000 bytes further on, in both the buffer and the file.
    while (size > 0) {
        const ssize_t n =
            ::pwrite(static_cast<int>(handle_), bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            // Interrupted by a signal before anything was written, so the same range is tried
            // again.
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

int GrowingFile::writeUncachedAt(const void *data, std::size_t size, long long offset) {
    const auto align = static_cast<long long>(kUncachedAlign);
    const long long begin = (offset + align - 1) / align * align;
    const long long end = (offset + static_cast<long long>(size)) / align * align;
    if (handle_ < 0 || uncached_ < 0 || end <= begin) {
        return writeAt(data, size, offset);
    }
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    // The partial block in front, through the cache.
    if (const int error = writeAt(bytes, static_cast<std::size_t>(begin - offset), offset);
        error != 0) {
        return error;
    }
    if (bounce_.empty()) {
        bounce_.resize(kUncachedBlock + kUncachedAlign);
    }
    const auto address = reinterpret_cast<std::uintptr_t>(bounce_.data());
    std::uint8_t *buffer = bounce_.data() + (kUncachedAlign - address % kUncachedAlign);
    long long at = begin;
    while (at < end) {
        const auto n = static_cast<std::size_t>(
            std::min<long long>(end - at, static_cast<long long>(kUncachedBlock)));
        std::memcpy(buffer, bytes + (at - offset), n);
        const ssize_t written = ::pwrite(uncached_, buffer, n, static_cast<off_t>(at));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EINVAL) {
            // The file system does not take these writes after all (its blocks are larger, or it
            // has no direct writes): the rest goes through the cache, now and from here on.
            ::close(uncached_);
            uncached_ = -1;
            return writeAt(bytes + (at - offset), size - static_cast<std::size_t>(at - offset), at);
        }
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return ENOSPC;
        }
        // A short write (the disk filled up) is taken up again, unaligned, through the cache.
        if (static_cast<std::size_t>(written) < n) {
            at += written;
            break;
        }
        at += written;
    }
    // The partial block behind, or what a short write left, through the cache.
    return writeAt(bytes + (at - offset), size - static_cast<std::size_t>(at - offset), at);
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
    if (uncached_ >= 0) {
        ::close(uncached_);
        uncached_ = -1;
    }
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
    // An empty TMPDIR counts as unset, so the list has at least one folder; an unset or empty HOME
    // adds none.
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
