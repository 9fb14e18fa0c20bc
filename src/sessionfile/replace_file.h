#pragma once
// ReplaceFile: writes a file as a whole or not at all.
//
// The bytes go to a temporary file in the target's folder; commit() flushes them to the disk
// (fsync, FlushFileBuffers) and only then renames the temporary file over the target. Until
// commit() succeeds the target keeps its old content (or stays absent), and a ReplaceFile destroyed
// without a successful commit removes its temporary file. An existing target that we could not open
// for writing (a read-only file, a folder) is refused at begin(), as creating it directly would be.
// A symbolic link as target is followed: the file it names is replaced, the link stays.
// Not thread-safe; one object writes one file.

#include "sessionfile/file_error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vexlor {

class ReplaceFile {
public:
    ReplaceFile() = default;
    ~ReplaceFile(); // abandons an uncommitted file
    ReplaceFile(const ReplaceFile &) = delete;
    ReplaceFile &operator=(const ReplaceFile &) = delete;

    // Creates the temporary file. Returns 0, or the errno that made creation fail.
    int begin(const std::string &path);
    // Writes all size bytes. Returns 0, or the errno of the failing write (ENOSPC for a write
    // that makes no progress). After a failure the object only accepts destruction.
    int write(const void *data, std::size_t size);
    // Flushes, closes and renames over the target. Returns 0, or the errno of the failing step;
    // on failure the temporary file is removed and the target is untouched.
    int commit();

private:
    void abandon();

    std::string target_;
    std::string temp_;
    std::intptr_t fd_ = -1; // a descriptor on POSIX, a HANDLE on Windows (-1: none)
};

// Hands a piece of a file's content on; false when it could not be written (stop producing).
using PieceWriter = std::function<bool(std::string_view piece)>;

// Writes the file at path whole or not at all from what produce hands to its writer, in pieces.
// produce returns true when it has handed everything, false when it stopped early: because a
// write failed (WriteFailed with the system's code), or of its own accord (Cancelled). Nothing
// is left behind unless the result is Ok. The exports to a file (the log's text, by frames,
// pcapng) all write through here.
WriteResult writeWholeFile(const std::string &path,
                           const std::function<bool(const PieceWriter &write)> &produce);

} // namespace vexlor
