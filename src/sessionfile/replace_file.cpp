/*
 * Runs produce between begin and commit of one ReplaceFile. Each early return destroys the
 * uncommitted file object, which removes the temporary file.
 */
#include "sessionfile/replace_file.h"

namespace vexlor {

WriteResult writeWholeFile(const std::string &path,
                           const std::function<bool(const PieceWriter &write)> &produce) {
    ReplaceFile file;
    if (const int error = file.begin(path); error != 0) {
        return {WriteStatus::CannotCreate, error};
    }
    int writeError = 0;
    const bool complete = produce([&](std::string_view piece) {
        writeError = file.write(piece.data(), piece.size());
        return writeError == 0;
    });
    // Tested before complete, because produce also returns false after a failed write, which would
    // otherwise pass for a cancellation.
    if (writeError != 0) {
        return {WriteStatus::WriteFailed, writeError};
    }
    if (!complete) {
        return {WriteStatus::Cancelled, 0};
    }
    if (const int error = file.commit(); error != 0) {
        return {WriteStatus::WriteFailed, error};
    }
    return {};
}

} // namespace vexlor
