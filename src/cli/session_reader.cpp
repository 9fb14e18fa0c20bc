#include "cli/session_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sessionfile/file_status.h"
#include "sessionfile/session_header.h"

namespace vexlor::cli {

namespace {

std::string cannotOpen(const std::string &path, const std::string &reason) {
    return "Cannot open file \"" + path + "\"! (" + reason + ")";
}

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

void findProblems(LoadedSession &s) {
    const LoadResult &r = s.result;
    const auto headerSize = static_cast<long long>(kSessionHeaderSize);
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

LoadedSession::LoadedSession() = default;
LoadedSession::~LoadedSession() = default;
LoadedSession::LoadedSession(LoadedSession &&) noexcept = default;
LoadedSession &LoadedSession::operator=(LoadedSession &&) noexcept = default;

LogView LoadedSession::log() const {
    return storage ? storage->view() : LogView{};
}

bool readSession(const std::string &path, LoadedSession &session, std::string &error) {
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
    // Room for what the file can hold and no more: a reader needs no 2 GB reservation.
    const long long body = session.fileSize - static_cast<long long>(kSessionHeaderSize);
    session.storage = std::make_unique<CaptureLog>(CaptureLog::capacityFor(body));
    session.result = loadSession(path, *session.storage);
    if (session.result.status != LoadStatus::Ok) {
        error = cannotOpen(path, std::strerror(session.result.errorCode));
        session.storage.reset();
        return false;
    }
    findProblems(session);
    if (!magicPresent(path)) {
        session.warnings.emplace_back("the file does not begin with the session file's magic text");
    }
    const long long expectedSize =
        static_cast<long long>(kSessionHeaderSize) + session.result.loadedLength;
    if (session.problems.empty() && session.fileSize > expectedSize) {
        session.warnings.push_back(std::to_string(session.fileSize - expectedSize) +
                                   " bytes follow the stored log and are ignored");
    }
    return true;
}

} // namespace vexlor::cli
