#pragma once
// The session file of a capture with --save, written while the capture runs.
//
// The file grows under a name that says it is unfinished (NAME.partial.EXT beside NAME.EXT):
// a header and the entries so far. Each update appends the entries that arrived since the last
// one, flushes them to the disk and only then rewrites the header's log length, so at every
// moment the file on disk is a valid session file that loads with everything up to the last
// update, whatever ends the process. finish() brings it up to date, adds the capture's times
// after the log and renames it over the target in one step. (A file left behind by a process
// that never finished has no times: rewriting them at every update would cost a long capture
// more than the entries do.) The entries go to the disk past the system's cache where it allows
// that (GrowingFile::writeUncachedAt), and what an update has put on the disk through the cache is
// let go from it at once (GrowingFile::release): a capture that runs for long would otherwise
// take fresh memory for every stretch of the file, and nothing reads it back.
//
// A write that fails (a full disk) is reported once, on the spot; from then on the capture
// lives only in memory and finish() writes it whole elsewhere: first to the target again (space
// may have come back), else to a fallback file in a temporary or the home folder
// (fallbackFolders()), named on err.

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include "capture/capture_log.h"
#include "cli/growing_file.h"
#include "sessionfile/session_file.h"
#include "sessionfile/session_store.h"

namespace vexlor::cli {

// "dir/cap.VEX" -> "dir/cap.partial.VEX"; without an extension ".partial" is appended.
std::string partialPathFor(const std::string &path);

class GrowingSave {
public:
    enum class Outcome {
        Saved,        // the target holds the whole capture
        FallbackUsed, // the capture is whole in another file (named on err)
        Failed,       // no file holds the whole capture (said on err)
    };

    GrowingSave(std::string path, const SessionSettings &settings);
    ~GrowingSave();
    GrowingSave(const GrowingSave &) = delete;
    GrowingSave &operator=(const GrowingSave &) = delete;

    // Creates the partial file with an empty log. False, with the reason on err, when it cannot.
    bool begin(std::ostream &err);
    // Appends what log holds beyond the last update, if anything. A write failure is reported
    // on err the first time and ends the writing to disk.
    void update(LogView log, std::ostream &err);
    // Brings the file up to date at most every interval (the main loop calls this whenever it
    // wakes).
    void updateEvery(std::chrono::milliseconds interval, LogView log, std::ostream &err);
    // When updateEvery would write the entries of log not yet on disk: max() when there are none
    // (or the writing to disk has ended), so that a loop that sleeps until then misses nothing.
    std::chrono::steady_clock::time_point updateDue(std::chrono::milliseconds interval,
                                                    LogView log) const;
    // The whole log and its times to the target (or a fallback file), as described above.
    Outcome finish(LogView log, const StampView &stamps, std::ostream &err);

    // The sequence file in use (its text) and the marks its answers made, kept in the trailer
    // that finish() writes.
    void keepSequences(std::string text) { keeps_.sequences = std::move(text); }
    void keepMarks(std::vector<std::int32_t> entries) { keeps_.marks = std::move(entries); }

    const std::string &partialPath() const { return partial_; }
    bool writeFailed() const { return failed_; }

private:
    // The times of the entries on disk after them, flushed. Returns 0 or the errno.
    int writeTrailer(const StampView &stamps);
    void fail(int error, std::ostream &err);

    std::string path_;
    std::string partial_;
    SessionSettings settings_;
    GrowingFile file_;
    std::int32_t written_ = 0; // log bytes on disk and counted by the header
    bool failed_ = false;
    std::chrono::steady_clock::time_point lastUpdate_{};
    SequenceKeeps keeps_;
};

} // namespace vexlor::cli
