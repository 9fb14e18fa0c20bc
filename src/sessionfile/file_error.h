#pragma once
// Outcome of writing a whole file (session save, log export), as a value.

#include <cstdint>
#include <functional>
#include <string>

namespace vexlor {

enum class WriteStatus {
    Ok,
    CannotCreate, // the file could not be created or replaced; nothing was written
    WriteFailed,  // a write, the flush or the final rename failed; the old file is untouched
    Cancelled,    // the caller's progress callback asked to stop; the old file is untouched
};

// Told how far a long file operation got (bytes done of total) between its blocks, on the
// thread that runs the operation; returning false stops it. An empty function is never called.
using FileProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// The kinds of input/output error that a message names.
enum class FileErrorKind { None, AccessDenied, DiskFull, Other };

struct WriteResult {
    WriteStatus status = WriteStatus::Ok;
    int errorCode = 0; // errno of the failing call; 0 when status is Ok
    bool ok() const { return status == WriteStatus::Ok; }
};

// EACCES, EPERM, EROFS: access denied; ENOSPC, EDQUOT, EFBIG: disk full; 0: none.
FileErrorKind fileErrorKind(int errorCode);

// A short English text for a message box: "Access denied", "Disk full", or "I/O error <n>: <the
// system's text>".
std::string fileErrorText(int errorCode);

} // namespace vexlor
