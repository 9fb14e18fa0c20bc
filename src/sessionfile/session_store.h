#pragma once
// A whole session file in one call: the header and log (session_file.h) and the trailer after
// them (session_trailer.h) with everything a capture keeps beside its log: its times, and how it
// is viewed (the framing rule and the decoder, view_rules_trailer.h).
// Whoever saves or loads a session goes through here, so a kind of section added to the trailer
// is written and read everywhere at once.

#include "capture/capture_log.h"
#include "capture/capture_stamps.h"
#include "sessionfile/marks_trailer.h"
#include "sessionfile/sequence_trailer.h"
#include "sessionfile/session_file.h"
#include "sessionfile/session_trailer.h"
#include "sessionfile/view_rules_trailer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexlor {

// What a save writes after the first logLength bytes of a log: the trailer with the sections
// there is something for (the times, when the log has them: a capture since it was emptied, or
// times restored), or nothing.
std::vector<std::uint8_t> sessionTrailerBytes(const StampView &stamps, std::int32_t logLength);
// The same with the view rules' sections (when they are not empty).
std::vector<std::uint8_t> sessionTrailerBytes(const StampView &stamps, std::int32_t logLength,
                                              const StoredViewRules &view);
// What a capture that sent and answered keeps beside its log: the sequence file in use, as text
// (sequence_trailer.h), and the entries its answers marked (marks_trailer.h); none when empty.
struct SequenceKeeps {
    std::string sequences;
    std::vector<std::int32_t> marks;
};
// The same with those sections too.
std::vector<std::uint8_t> sessionTrailerBytes(const StampView &stamps, std::int32_t logLength,
                                              const StoredViewRules &view,
                                              const SequenceKeeps &keeps);

// saveSession with the trailer for log and stamps. Take stamps after log: every entry below the
// log's length then has its time.
WriteResult saveSessionFile(const std::string &path, const SessionSettings &settings, LogView log,
                            const StampView &stamps, const FileProgress &progress = {});
// The same, keeping how the log is viewed.
WriteResult saveSessionFile(const std::string &path, const SessionSettings &settings, LogView log,
                            const StampView &stamps, const StoredViewRules &view,
                            const FileProgress &progress = {});
// The same, keeping also the sequence file in use and the marks of its answers.
WriteResult saveSessionFile(const std::string &path, const SessionSettings &settings, LogView log,
                            const StampView &stamps, const StoredViewRules &view,
                            const SequenceKeeps &keeps, const FileProgress &progress = {});

struct SessionFileLoad {
    LoadResult log;
    // The times: Ok when they were restored into the log's table, else why not (Absent: the
    // file has none). The table is left as it was unless Ok.
    TrailerStatus times = TrailerStatus::Absent;
    // How the log was viewed when it was saved (session_view_rules.h makes them rules).
    ViewRulesRead view;
    // The line events: Ok when restored beside the times, else why not (Absent: none stored, or
    // the times were not restored).
    TrailerStatus lineEvents = TrailerStatus::Absent;
    // The sequence file that was in use, as text (empty: none stored), and the marks.
    SequencesRead sequences;
    MarksRead marks;
};

// loadSession into log, then the times that belong to what was loaded (none after a cancel or
// for a file that cannot be opened). Runs while the log's capture loop is quiescent.
SessionFileLoad loadSessionFile(const std::string &path, CaptureLog &log,
                                const FileProgress &progress = {});

} // namespace vexlor
