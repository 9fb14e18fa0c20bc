/*
 * Opens a session file by two routes that end in the same findings. readSession sizes a CaptureLog
 * from the header and lets loadSessionFile fill it, while scanSession applies the limits itself
 * and counts entries block by block. Both start at statRegular, which records the file size the
 * later checks depend on, and end with findProblems, then findWarnings. Findings and counts are
 * added to what the session already holds, so both expect a fresh LoadedSession.
 */
#include "cli/session_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sessionfile/file_status.h"
#include "sessionfile/session_header.h"

namespace vexlor::cli {

namespace {

std::string cannotOpen(const std::string &path, const std::string &reason) {
    return "Cannot open file \"" + path + "\"! (" + reason + ")";
}

// Compares the file's first bytes with those of a freshly encoded header, so the magic is not
// spelled out a second time here. A file that cannot be opened or is too short counts as having
// none.
bool magicPresent(const std::string &path) {
    const SessionHeaderBytes expected = encodeSessionHeader(newSessionHeader());
    std::uint8_t magic[kSessionMagicSize] = {};
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    const std::size_t got = std::fread(magic, 1, sizeof magic, file);
    std::fclose(file);
    return got == sizeof magic && std::memcmp(magic, expected.data(), sizeof magic) == 0;
}

// Needs fileSize and result filled in. One departure can give two messages: in a scan, a stored
// length of 7 is odd and also loads only 6 of 7 bytes.
void findProblems(LoadedSession &s) {
    const LoadResult &r = s.result;
    const auto headerSize = static_cast<long long>(kSessionHeaderSize);
    // Held at 0 for a file shorter than its header, so no message names a negative byte count.
    const long long body = s.fileSize > headerSize ? s.fileSize - headerSize : 0;
    auto add = [&s](std::string text) { s.problems.push_back(std::move(text)); };
    if (s.fileSize < headerSize) {
        add("the file has " + std::to_string(s.fileSize) + " bytes, fewer than the " +
            std::to_string(kSessionHeaderSize) + " of a session header (missing fields read as 0)");
    }
    if (r.storedLength < 0) {
        add("the stored log length " + std::to_string(r.storedLength) + " is negative");
    } else if (r.storedLength % 2 != 0) {
        add("the stored log length " + std::to_string(r.storedLength) +
            " is odd (entries are 2 bytes)");
    }
    if (r.bodyShort) {
        add("the stored log length " + std::to_string(r.storedLength) + " exceeds the " +
            std::to_string(body) + " bytes that follow the header");
    }
    if (r.cut) {
        add("the stored log is larger than a capture log can grow; only its start was read");
    }
    if (r.loadedLength != r.storedLength) {
        add("loaded " + std::to_string(r.loadedLength) + " of the " +
            std::to_string(r.storedLength) + " bytes the header names");
    }
}

} // namespace

// The unique_ptr makes a session movable but not copyable; a moved-from session has null storage
// and gives empty views.
LoadedSession::LoadedSession() = default;
LoadedSession::~LoadedSession() = default;
LoadedSession::LoadedSession(LoadedSession &&) noexcept = default;
LoadedSession &LoadedSession::operator=(LoadedSession &&) noexcept = default;

LogView LoadedSession::log() const {
    return storage ? storage->view() : LogView{};
}

StampView LoadedSession::stamps() const {
    return storage ? storage->stamps() : StampView{};
}

namespace {

// Warnings that do not change what is loaded.
void findWarnings(const std::string &path, LoadedSession &session) {
    if (!magicPresent(path)) {
        session.warnings.emplace_back("the file does not begin with the session file's magic text");
    }
    // Stored times end the file; anything else after the log is named, damaged times with why.
    const TrailerStatus times = session.timesStatus;
    const long long expectedSize =
        static_cast<long long>(kSessionHeaderSize) + session.result.loadedLength;
    // Only with no problems does loadedLength equal the stored length, so only then are the extra
    // bytes really beyond the log. Example: 100 bytes loaded and a file 130 bytes longer than its
    // header leave 30 to report.
    if (session.problems.empty() && session.fileSize > expectedSize &&
        (times == TrailerStatus::Absent || times == TrailerStatus::BadMagic)) {
        session.warnings.push_back(std::to_string(session.fileSize - expectedSize) +
                                   " bytes follow the stored log and are ignored");
    }
    // Absent and BadMagic are left to the byte count above; any other failure gives its own
    // reason.
    if (times != TrailerStatus::Ok && times != TrailerStatus::Absent &&
        times != TrailerStatus::BadMagic) {
        session.warnings.push_back("the times after the log are left out: " +
                                   std::string(trailerProblemText(times)));
    }
}

bool statRegular(const std::string &path, LoadedSession &session, std::string &error) {
    const FileStatus file = fileStatus(path);
    if (!file.exists) {
        error = cannotOpen(path, std::strerror(file.errorCode));
        return false;
    }
    // A pipe or a device could block the reader or never end; a session is a plain file.
    if (!file.regular) {
        error = cannotOpen(path, "not a regular file");
        return false;
    }
    session.fileSize = file.size;
    return true;
}

// Repeats fread until the buffer is full or nothing more comes. End of file and a read error look
// alike to the caller: a count below size.
std::size_t readSome(std::FILE *file, std::uint8_t *buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = std::fread(buffer + got, 1, size - got, file);
        if (n == 0) {
            break;
        }
        got += n;
    }
    return got;
}

// Keeps the summary and the first events of the times as they are read.
class ScanTimes final : public TimesReceiver {
public:
    explicit ScanTimes(LoadedSession &session)
        : session_(session) {}
    void begin(const TimesSummary &summary) override { session_.times = summary; }
    void event(const StampEvent &event) override {
        // Events past the limit are dropped, so memory stays bounded however many the file stores.
        if (session_.firstEvents.size() < kScannedEvents) {
            session_.firstEvents.push_back(event);
        }
    }

private:
    LoadedSession &session_;
};

// The log length the header at path states; 0 when it cannot be read.
std::int32_t storedLogLength(const std::string &path) {
    SessionHeaderBytes bytes{};
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return 0;
    }
    const std::size_t got = readSome(file, bytes.data(), bytes.size());
    std::fclose(file);
    return decodeSessionHeader(bytes.data(), got).LogLength;
}

} // namespace

bool scanSession(const std::string &path, LoadedSession &session, std::string &error) {
    if (!statRegular(path, session, error)) {
        return false;
    }
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = cannotOpen(path, std::strerror(errno));
        return false;
    }
    SessionHeaderBytes headerBytes{};
    const std::size_t headerRead = readSome(file, headerBytes.data(), headerBytes.size());
    const SessionHeader header = decodeSessionHeader(headerBytes.data(), headerRead);
    LoadResult &r = session.result;
    r.settings = sessionSettingsOf(header);
    r.storedLength = header.LogLength;

    // The loader's limits: whole entries, never negative, never more than the file holds, never
    // more than the largest log with the loader's spare of more than 256 bytes.
    std::int64_t wanted = header.LogLength > 0 ? header.LogLength & ~std::int32_t{1} : 0;
    const long long body = session.fileSize - static_cast<long long>(kSessionHeaderSize);
    // Without a whole header there is no log to read; it counts as short only if the decoded
    // length promised entries.
    if (headerRead < kSessionHeaderSize) {
        r.bodyShort = wanted > 0;
        wanted = 0;
    } else if (body < wanted) {
        // Rounded down to whole entries: a stored length of 101 gives wanted 100, and with 75
        // bytes after the header that becomes 74.
        wanted = body & ~1LL;
        r.bodyShort = true;
    }
    if (kMaxLogSize - 256 <= wanted) {
        // The largest even length still below kMaxLogSize - 256, so the check above would not cut
        // it again.
        wanted = (kMaxLogSize - 257) & ~std::int32_t{1};
        r.cut = true;
    }

    std::vector<std::uint8_t> block(1 << 16);
    std::int64_t got = 0;
    while (got < wanted) {
        const auto size = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), wanted - got));
        // A count below size ends the loop further down, so a partial fread must not pass for the
        // end of the file; readSome rules that out.
        const std::size_t read = readSome(file, block.data(), size);
        // Blocks are even-sized, so a tag is always at an even index of the block.
        for (std::size_t i = 0; i + 1 < read; i += 2) {
            (block[i] == LogIn ? session.receivedEntries : session.transmittedEntries) += 1;
        }
        got += static_cast<std::int64_t>(read);
        if (read < size) {
            break;
        }
    }
    std::fclose(file);
    // Drops a lone last byte, as the counting loop does: 7 bytes read give 3 entries and a loaded
    // length of 6.
    const auto loaded = static_cast<std::int32_t>(got & ~std::int64_t{1});
    if (loaded < wanted) {
        r.bodyShort = true; // the file shrank or a read failed
    }
    r.loadedLength = loaded;
    ScanTimes times(session);
    const TrailerStatus status = readStampTrailer(path, r.storedLength, times);
    // The times were stored for the whole log, so they are refused when less of it was loaded,
    // even if they read well. A stored length of 101 loads at most 100 and ends here too.
    session.timesStatus =
        status == TrailerStatus::Ok && loaded != r.storedLength ? TrailerStatus::WrongLog : status;
    // ScanTimes writes into the session while the trailer is being read, so a failure may leave a
    // summary or events behind; they are cleared to match the status.
    if (session.timesStatus != TrailerStatus::Ok) {
        session.times = {};
        session.firstEvents.clear();
    }
    // Must run before findWarnings, which looks at whether problems is empty.
    findProblems(session);
    findWarnings(path, session);
    return true;
}

bool readSession(const std::string &path, LoadedSession &session, std::string &error) {
    if (!statRegular(path, session, error)) {
        return false;
    }
    // Room for the log the file holds and no more: a reader needs no 2 GB reservation, and
    // whatever follows the log (a trailer, or a hole of gigabytes) takes none.
    const long long body = session.fileSize - static_cast<long long>(kSessionHeaderSize);
    // A negative stored length asks for no room, as does a header that cannot be opened.
    const long long stored = std::max<std::int32_t>(storedLogLength(path), 0);
    // The smaller of the two counts: a stored length of 100 in a file with 5000 bytes after the
    // header takes room for 100.
    session.storage = std::make_unique<CaptureLog>(CaptureLog::capacityFor(std::min(body, stored)));
    const SessionFileLoad load = loadSessionFile(path, *session.storage);
    session.result = load.log;
    if (session.result.status != LoadStatus::Ok) {
        error = cannotOpen(path, std::strerror(session.result.errorCode));
        // Dropped so that log() and stamps() give empty views after a failed load.
        session.storage.reset();
        return false;
    }
    session.timesStatus = load.times;
    session.view = load.view;
    findProblems(session);
    findWarnings(path, session);
    return true;
}

} // namespace vexlor::cli
