// ReplaceFile on Windows: a temporary file beside the target, FlushFileBuffers, then ReplaceFile
// over an existing target (which keeps the target's attributes and security) or MoveFileEx into
// place for a new one. The errors are reported in the errno terms of this interface.

// windows.h names its ReplaceFile function through a macro of the same name as our class: take
// the macro away before the class is seen, and call the function by its full name.
#include <windows.h>
#undef ReplaceFile

#include "sessionfile/replace_file.h"

#include "sessionfile/file_calls_win.h"

#include <atomic>
#include <cerrno>
#include <string>

namespace vexlor {
namespace {

HANDLE asHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

std::string folderOf(const std::string &path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        return ".";
    }
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string nameOf(const std::string &path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::atomic<unsigned> tempCounter{0};

} // namespace

ReplaceFile::~ReplaceFile() {
    abandon();
}

void ReplaceFile::abandon() {
    if (fd_ != -1) {
        ::CloseHandle(asHandle(fd_));
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::DeleteFileA(temp_.c_str());
        temp_.clear();
    }
}

int ReplaceFile::begin(const std::string &path) {
    abandon();
    if (path.empty()) {
        return ENOENT;
    }
    target_ = path;

    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return EISDIR;
        }
        // Replacing a file we may not write would succeed where writing it in place fails:
        // refuse in the same way. Opening without truncation leaves its content alone.
        const HANDLE probe = ::CreateFileA(path.c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            return lastErrno();
        }
        ::CloseHandle(probe);
    }

    const std::string stem = folderOf(target_) + "\\." + nameOf(target_) + ".tmp" +
                             std::to_string(::GetCurrentProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = stem + "-" + std::to_string(tempCounter.fetch_add(1));
        const HANDLE h = ::CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            fd_ = reinterpret_cast<std::intptr_t>(h);
            temp_ = std::move(candidate);
            return 0;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return errnoOfWindowsError(error);
        }
    }
    return EEXIST;
}

int ReplaceFile::write(const void *data, std::size_t size) {
    if (fd_ == -1) {
        return EBADF;
    }
    const auto *at = static_cast<const char *>(data);
    while (size > 0) {
        const DWORD chunk =
            static_cast<DWORD>(size < (std::size_t{1} << 30) ? size : (std::size_t{1} << 30));
        DWORD written = 0;
        if (!::WriteFile(asHandle(fd_), at, chunk, &written, nullptr)) {
            const int error = lastErrno();
            abandon();
            return error;
        }
        if (written == 0) {
            abandon();
            return ENOSPC;
        }
        at += written;
        size -= written;
    }
    return 0;
}

int ReplaceFile::commit() {
    if (fd_ == -1) {
        return EBADF;
    }
    if (!::FlushFileBuffers(asHandle(fd_))) {
        const int error = lastErrno();
        abandon();
        return error;
    }
    const HANDLE h = asHandle(fd_);
    fd_ = -1;
    if (!::CloseHandle(h)) {
        const int error = lastErrno();
        abandon();
        return error;
    }
    const bool exists = ::GetFileAttributesA(target_.c_str()) != INVALID_FILE_ATTRIBUTES;
    const BOOL done = exists
                          ? ::ReplaceFileA(target_.c_str(), temp_.c_str(), nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                          : ::MoveFileExA(temp_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!done) {
        const int error = lastErrno();
        abandon();
        return error;
    }
    temp_.clear();
    return 0;
}

} // namespace vexlor
