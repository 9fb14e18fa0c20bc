/*
 * Sorts errno values into the few kinds a message names and words them. The text is chosen through
 * the kind, so moving a code to another kind in fileErrorKind also changes what fileErrorText
 * says.
 */
#include "sessionfile/file_error.h"

#include <cerrno>
#include <cstring>

namespace vexlor {

FileErrorKind fileErrorKind(int errorCode) {
    switch (errorCode) {
    case 0:
        return FileErrorKind::None;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileErrorKind::AccessDenied;
    case ENOSPC:
#ifdef EDQUOT // not in every C library (Windows has no quotas in errno terms)
    case EDQUOT:
#endif
    // A file grown past the size limit is reported like a full disk.
    case EFBIG:
        return FileErrorKind::DiskFull;
    default:
        return FileErrorKind::Other;
    }
}

std::string fileErrorText(int errorCode) {
    switch (fileErrorKind(errorCode)) {
    case FileErrorKind::None:
        return "No error";
    case FileErrorKind::AccessDenied:
        return "Access denied";
    case FileErrorKind::DiskFull:
        return "Disk full";
    case FileErrorKind::Other:
        break;
    }
    // Only unnamed kinds get here, so the number is kept in the text.
    return "I/O error " + std::to_string(errorCode) + ": " + std::strerror(errorCode);
}

} // namespace vexlor
