#include "sessionfile/replace_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlor {
namespace {

std::string folderOf(const std::string &path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The rename is durable only once the folder's entry is on the disk. Best effort: a folder that
// cannot be opened or flushed does not undo a replacement that has already happened.
void syncFolder(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::atomic<unsigned> tempCounter{0};

} // namespace

ReplaceFile::~ReplaceFile() {
    abandon();
}

void ReplaceFile::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

int ReplaceFile::begin(const std::string &path) {
    abandon();
    if (path.empty()) {
        return ENOENT;
    }
    target_ = path;

    struct stat existing {};
    bool exists = false;
    if (::lstat(path.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
        // Replace the file the link names, not the link.
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) {
            target_ = resolved;
        }
    }
    if (::stat(target_.c_str(), &existing) == 0) {
        exists = true;
        if (S_ISDIR(existing.st_mode)) {
            return EISDIR;
        }
        if (!S_ISREG(existing.st_mode)) {
            return EINVAL; // a device or pipe cannot be replaced by renaming
        }
        // A rename would replace a file that we may not write; creating it in place would have
        // failed, so refuse in the same way. Opening without O_TRUNC leaves its content alone.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) {
            return errno;
        }
        ::close(probe);
    }

    const std::string folder = folderOf(target_);
    const std::string stem = folder + "/." + nameOf(target_) + ".tmp" + std::to_string(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = stem + "-" + std::to_string(tempCounter.fetch_add(1));
        // 0666 lets the umask decide, as for any newly created file.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = std::move(candidate);
            if (exists) {
                ::fchmod(fd_, existing.st_mode & 07777); // keep the replaced file's permissions
            }
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

int ReplaceFile::write(const void *data, std::size_t size) {
    if (fd_ < 0) {
        return EBADF;
    }
    const auto *at = static_cast<const char *>(data);
    while (size > 0) {
        // Linux moves at most about 2 GiB per call; keep each call well below that.
        const std::size_t chunk = size < (std::size_t{1} << 30) ? size : (std::size_t{1} << 30);
        const ssize_t written = ::write(fd_, at, chunk);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            abandon();
            return error;
        }
        if (written == 0) {
            abandon();
            return ENOSPC;
        }
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int ReplaceFile::commit() {
    if (fd_ < 0) {
        return EBADF;
    }
    if (::fsync(fd_) != 0) {
        const int error = errno;
        abandon();
        return error;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        abandon();
        return error;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        abandon();
        return error;
    }
    temp_.clear();
    syncFolder(folderOf(target_));
    return 0;
}

} // namespace vexlor
