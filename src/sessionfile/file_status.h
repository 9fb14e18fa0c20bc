#pragma once
// What the tools ask about a path before they open it: is it there, is it a plain file, how big.

#include <string>

namespace vexlor {

struct FileStatus {
    bool exists = false;  // false: errorCode says why it could not be found
    bool regular = false; // a plain file (not a directory, pipe or device)
    long long size = 0;   // bytes, for a regular file
    int errorCode = 0;    // errno terms (ENOENT for a path that is not there); 0 when it exists
};

// Follows symbolic links, as opening the path would.
FileStatus fileStatus(const std::string &path);

} // namespace vexlor
