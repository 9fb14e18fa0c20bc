#pragma once
// What the Windows file code (session files, the tool's growing captures) has in common: our
// paths are UTF-8, the system's wide calls take UTF-16, and the file interfaces report errors in
// errno terms, so a message reads the same on every platform. Windows builds only.

#include <string>

namespace vexlor {

// The UTF-16 form of a UTF-8 path (or any text), for the W calls.
std::wstring widePath(const std::string &path);

// The UTF-8 form of a UTF-16 text the system handed back (a folder, a variable).
std::string utf8Of(const std::wstring &wide);

// A Windows error code (GetLastError()) in errno terms: ENOENT for a name that is not there,
// EACCES for one we may not use or that another program holds, EROFS, ENOSPC, EEXIST, ENOTDIR;
// EIO for anything else.
int errnoOfWindowsError(unsigned long error);

// errnoOfWindowsError(GetLastError()).
int lastErrno();

} // namespace vexlor
