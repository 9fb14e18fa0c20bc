/*
 * Builds the trailer for a save and reads it back after a load, so that a log and the data kept
 * beside it travel in one file. The shorter overloads pass empty defaults down to the longest one,
 * which holds the real work. On a save the kept data becomes a list of sections, encoded and
 * handed to saveSession as bytes. On a load the log comes first, then the times, then the line
 * events, which share the log's stamp table; the other kinds are returned in the result.
 */
#include "sessionfile/session_store.h"

#include "sessionfile/line_trailer.h"
#include "sessionfile/stamp_trailer.h"

#include <algorithm>

namespace vexlor {

std::vector<std::uint8_t> sessionTrailerBytes(const StampView &stamps, std::int32_t logLength) {
    return sessionTrailerBytes(stamps, logLength, StoredViewRules{});
}

std::vector<std::uint8_t> sessionTrailerBytes(const StampView &stamps, std::int32_t logLength,
                                              const StoredViewRules &view) {
    return sessionTrailerBytes(stamps, logLength, view, SequenceKeeps{});
}

std::vector<std::uint8_t> sessionTrailerBytes(const StampView &stamps, std::int32_t logLength,
                                              const StoredViewRules &view,
                                              const SequenceKeeps &keeps) {
    // The pushes below fix the order of the sections in the file.
    std::vector<TrailerSection> sections;
    // The origin is set when a capture starts or times are restored, and only then.
    if (stamps.originWallMicros() != 0) {
        sections.push_back(timesSection(stampTrailerOf(stamps, logLength)));
    }
    appendViewRuleSections(view, sections);
    if (std::vector<LineEvent> line = lineEventsOf(stamps, logLength); !line.empty()) {
        sections.push_back(lineSection(line, SectionTag::LineEvents));
        // Written only when it holds some, so a capture without them reads as before.
        if (std::any_of(line.begin(), line.end(), [](const LineEvent &e) {
                return static_cast<std::uint8_t>(e.kind) > kLastFirstSectionKind;
            })) {
            // Both calls get the full list of events; the tag alone tells lineSection which of the
            // two sections to build.
            sections.push_back(lineSection(line, SectionTag::LaterLineEvents));
        }
    }
    appendSequenceSection(keeps.sequences, sections);
    appendMarksSection(keeps.marks, logLength, sections);
    // Without this return the encoder would still produce a bare 36-byte head, and a plain log
    // would gain a trailer.
    if (sections.empty()) {
        return {};
    }
    return encodeSessionTrailer(sections, logLength);
}

WriteResult saveSessionFile(const std::string &path, const SessionSettings &settings, LogView log,
                            const StampView &stamps, const FileProgress &progress) {
    return saveSessionFile(path, settings, log, stamps, StoredViewRules{}, progress);
}

WriteResult saveSessionFile(const std::string &path, const SessionSettings &settings, LogView log,
                            const StampView &stamps, const StoredViewRules &view,
                            const FileProgress &progress) {
    return saveSessionFile(path, settings, log, stamps, view, SequenceKeeps{}, progress);
}

WriteResult saveSessionFile(const std::string &path, const SessionSettings &settings, LogView log,
                            const StampView &stamps, const StoredViewRules &view,
                            const SequenceKeeps &keeps, const FileProgress &progress) {
    // The trailer is built for the same log.length that the view carries, because a reader refuses
    // a trailer whose LogLength differs from the log's.
    return saveSession(path, settings, log, sessionTrailerBytes(stamps, log.length, view, keeps),
                       progress);
}

SessionFileLoad loadSessionFile(const std::string &path, CaptureLog &log,
                                const FileProgress &progress) {
    SessionFileLoad result;
    result.log = loadSession(path, log, progress);
    // After a cancel the log is empty, so stored times would have no entries to belong to. The
    // remaining fields keep their defaults, with times and lineEvents Absent.
    if (result.log.status != LoadStatus::Ok || result.log.cancelled) {
        return result;
    }
    // Both lengths are passed because they can differ: a stored length of 7 loads 6 bytes, yet the
    // trailer still starts after all 7, at 1096 + 7 = 1103.
    result.times = restoreStampTrailer(path, result.log.storedLength, result.log.loadedLength,
                                       log.stampTable());
    // After the times: restoring them empties the table. Line events without times have no
    // clock to stand on, and are left out with them.
    if (result.times == TrailerStatus::Ok) {
        result.lineEvents = restoreLineTrailer(path, result.log.storedLength,
                                               result.log.loadedLength, log.stampTable());
    }
    // These three do not depend on the times, so they are read even when the times were left out.
    result.view = readViewRulesTrailer(path, result.log.storedLength);
    result.sequences = readSequenceTrailer(path, result.log.storedLength);
    result.marks = readMarksTrailer(path, result.log.storedLength);
    return result;
}

} // namespace vexlor
