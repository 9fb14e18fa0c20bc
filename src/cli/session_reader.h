#pragma once
// Reading a session file for export and info: the monitor window's loader (loadSession into a
// bare capture log, with the same limits), plus what a tool should say about the file.
//
// Problems are departures that change what is loaded (a stored log length that is negative,
// odd, longer than the file or too large); warnings are oddities a save never writes but that
// the loader takes in its stride (no magic text, bytes after the body, times after the log that
// are damaged and left out).

#include <memory>
#include <string>
#include <vector>

#include "capture/capture_log.h"
#include "sessionfile/session_file.h"
#include "sessionfile/session_store.h"
#include "sessionfile/stamp_trailer.h"

namespace vexlor::cli {

struct LoadedSession {
    LoadedSession();
    ~LoadedSession();
    LoadedSession(LoadedSession &&) noexcept;
    LoadedSession &operator=(LoadedSession &&) noexcept;

    std::unique_ptr<CaptureLog> storage; // the loaded log, sized for the file
    LoadResult result;
    long long fileSize = 0; // bytes
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
    // scanSession only: the entries of the log that would be loaded, received (<<<) first.
    std::int64_t receivedEntries = 0;
    std::int64_t transmittedEntries = 0;
    // The times stored after the log: Ok when they were read (scanSession: their summary and
    // first events; readSession: into the loaded log's table), else why there are none.
    TrailerStatus timesStatus = TrailerStatus::Absent;
    TimesSummary times;                  // scanSession only
    std::vector<StampEvent> firstEvents; // scanSession only: at most kScannedEvents
    // readSession only: how the log was viewed when it was saved (framing rule, decoder).
    ViewRulesRead view;

    LogView log() const;      // empty after scanSession
    StampView stamps() const; // empty after scanSession and without stored times
};

// False with error set ("Cannot open file "%s"!" and the reason) when path cannot be read as a
// file at all; otherwise the session, with its problems and warnings.
bool readSession(const std::string &path, LoadedSession &session, std::string &error);

// Events scanSession keeps; a file may store millions, and info lists more only when asked.
inline constexpr std::size_t kScannedEvents = 20;

// The same findings and counts without holding the log: the file is read block by block with
// the loader's limits (into the largest log a window has), and only the entries are counted;
// of the times only their summary and first events are kept. For "info", which must work on any
// file whatever memory the process may have.
bool scanSession(const std::string &path, LoadedSession &session, std::string &error);

} // namespace vexlor::cli
