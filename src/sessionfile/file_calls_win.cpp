// The Windows file calls' shared conversions (file_calls_win.h).

#include "sessionfile/file_calls_win.h"

#include <windows.h>

#include <cerrno>

namespace vexlor {

// The length is passed explicitly, so no terminator is counted and the result has exactly n UTF-16
// units. The first call only measures, the second fills. An empty path measures 0 and gives an
// empty string.
std::wstring widePath(const std::string &path) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
    return wide;
}

std::string utf8Of(const std::wstring &wide) {
    // Same two steps as widePath: measure, then convert into a buffer of that size.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                        nullptr, nullptr);
    return text;
}

int errnoOfWindowsError(unsigned long error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    // A file held open or locked by another program counts as no access, so the user sees "Access
    // denied" rather than a numbered I/O error.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    default:
        return EIO;
    }
}

// Call it straight after the failing call: another system call in between may replace the thread's
// last error.
int lastErrno() {
    return errnoOfWindowsError(GetLastError());
}

} // namespace vexlor
