// fileStatus on Windows: GetFileAttributesExW on the UTF-8 path. A device name (\\.\COM3) is no
// file to that call: it exists when the system knows a DOS device of that name.

#include "sessionfile/file_status.h"

#include "sessionfile/file_calls_win.h"

#include <windows.h>

#include <cerrno>
#include <string_view>

namespace vexlor {

namespace {

int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    default:
        return EIO;
    }
}

} // namespace

FileStatus fileStatus(const std::string &path) {
    FileStatus status;
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    if (path.rfind(kDevicePrefix, 0) == 0) {
        wchar_t target[512];
        const std::wstring name = widePath(path.substr(kDevicePrefix.size()));
        status.exists = QueryDosDeviceW(name.c_str(), target, 512) != 0;
        status.errorCode = status.exists ? 0 : ENOENT;
        return status;
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data)) {
        status.errorCode = errnoOf(GetLastError());
        return status;
    }
    status.exists = true;
    status.regular =
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    if (status.regular) {
        status.size = static_cast<long long>(
            (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
    return status;
}

} // namespace vexlor
