// GrowingFile on Windows: WriteFile at the offset of an OVERLAPPED structure (the handle is
// synchronous, so the call completes before it returns), FlushFileBuffers for the flush,
// MoveFileEx with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH for the rename; uncached
// writes are plain ones and release asks nothing. The file is shared for reading and deleting,
// so that a viewer can load it while it grows.

#include "cli/growing_file.h"

#include "sessionfile/file_calls_win.h"

#include <windows.h>

#include <cerrno>

namespace vexlor::cli {

namespace {

HANDLE asHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

} // namespace

GrowingFile::~GrowingFile() {
    close();
}

int GrowingFile::create(const std::string &path) {
    close();
    const HANDLE h =
        CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return lastErrno();
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return 0;
}

int GrowingFile::writeAt(const void *data, std::size_t size, long long offset) {
    if (handle_ == -1) {
        return EBADF;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    while (size > 0) {
        const DWORD chunk =
            static_cast<DWORD>(size < (std::size_t{1} << 30) ? size : (std::size_t{1} << 30));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
        DWORD written = 0;
        if (!WriteFile(asHandle(handle_), bytes, chunk, &written, &at)) {
            return lastErrno();
        }
        if (written == 0) {
            return ENOSPC;
        }
        bytes += written;
        size -= written;
        offset += written;
    }
    return 0;
}

int GrowingFile::flush() {
    if (handle_ == -1) {
        return EBADF;
    }
    return FlushFileBuffers(asHandle(handle_)) ? 0 : lastErrno();
}

int GrowingFile::writeUncachedAt(const void *data, std::size_t size, long long offset) {
    // Unbuffered handles want every write aligned, the header's too: all of it goes through the
    // cache, which the system trims by itself.
    return writeAt(data, size, offset);
}

void GrowingFile::release(long long, std::size_t) {
    // The system's cache manager trims a file's cached pages by itself; there is no call to ask
    // for it sooner on a buffered handle.
}

int GrowingFile::close() {
    if (handle_ == -1) {
        return 0;
    }
    const BOOL closed = CloseHandle(asHandle(handle_));
    handle_ = -1;
    return closed ? 0 : lastErrno();
}

int renameOver(const std::string &from, const std::string &to) {
    return MoveFileExW(widePath(from).c_str(), widePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : lastErrno();
}

int removeFile(const std::string &path) {
    return DeleteFileW(widePath(path).c_str()) ? 0 : lastErrno();
}

std::vector<std::string> fallbackFolders() {
    std::vector<std::string> out;
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n > 0 && n <= MAX_PATH) {
        std::wstring folder(temp, n);
        while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) {
            folder.pop_back(); // "C:\Users\me\Temp\" -> "...\Temp"; a drive's root keeps it
        }
        out.push_back(utf8Of(folder));
    }
    wchar_t profile[MAX_PATH + 1];
    const DWORD m = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH + 1);
    if (m > 0 && m <= MAX_PATH) {
        out.push_back(utf8Of(std::wstring(profile, m)));
    }
    return out;
}

long currentProcessId() {
    return static_cast<long>(GetCurrentProcessId());
}

} // namespace vexlor::cli
