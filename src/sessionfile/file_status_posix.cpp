/*
 * Asks stat about the path: a failure keeps just its errno, while a directory, pipe or device
 * exists but reports size 0.
 */
#include "sessionfile/file_status.h"

#include <cerrno>
#include <sys/stat.h>

namespace vexlor {

FileStatus fileStatus(const std::string &path) {
    struct stat info {};
    FileStatus status;
    if (::stat(path.c_str(), &info) != 0) {
        status.errorCode = errno;
        return status;
    }
    status.exists = true;
    status.regular = S_ISREG(info.st_mode);
    status.size = status.regular ? static_cast<long long>(info.st_size) : 0;
    return status;
}

} // namespace vexlor
