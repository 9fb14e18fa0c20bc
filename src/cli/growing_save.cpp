#include "cli/growing_save.h"

#include <ostream>
#include <utility>
#include <vector>

#include "cli/output_files.h"
#include "cli/tool_message.h"
#include "sessionfile/file_error.h"
#include "sessionfile/session_header.h"
#include "sessionfile/session_store.h"

namespace vexlor::cli {

namespace {

// A backslash separates folders on Windows; in a POSIX file name it is rare enough to be read
// the same way everywhere.
constexpr const char *kSeparators = "/\\";

std::string baseName(const std::string &path) {
    const auto slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the capture goes when its own target cannot take it: a temporary folder first (often
// another file system), then the home folder.
std::vector<std::string> fallbackPaths(const std::string &target) {
    std::string stem = baseName(target);
    const auto dot = stem.find_last_of('.');
    // A leading dot is part of the name, not the start of an extension. With process id 4242,
    // "dir/cap.VEX" gives "vexlor-cap-4242.VEX", and "dir/.cap" gives "vexlor-.cap-4242.VEX".
    const std::string ext = dot == std::string::npos || dot == 0 ? ".VEX" : stem.substr(dot);
    if (dot != std::string::npos && dot != 0) {
        stem.resize(dot);
    }
    const std::string name = "vexlor-" + stem + "-" + std::to_string(currentProcessId()) + ext;
    std::vector<std::string> out;
    for (const std::string &folder : fallbackFolders()) {
        out.push_back(folder + "/" + name);
    }
    return out;
}

} // namespace

std::string partialPathFor(const std::string &path) {
    const auto slash = path.find_last_of(kSeparators);
    const auto dot = path.find_last_of('.');
    // The dot must lie in the file's own name and not open it. In "dir.d/cap" the dot is at 3 and
    // the slash at 5, so the result is "dir.d/cap.partial"; "dir/.cap" becomes "dir/.cap.partial".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    if (!hasExt) {
        return path + ".partial";
    }
    return path.substr(0, dot) + ".partial" + path.substr(dot);
}

// partial_ is computed from path_, not from the moved-from parameter, so path_ must stay declared
// before it.
GrowingSave::GrowingSave(std::string path, const SessionSettings &settings)
    : path_(std::move(path))
    , partial_(partialPathFor(path_))
    , settings_(settings) {}

GrowingSave::~GrowingSave() = default;

bool GrowingSave::begin(std::ostream &err) {
    int error = file_.create(partial_);
    if (error != 0) {
        toolMessage(err) << "Error creating file \"" << partial_ << "\"! (" << fileErrorText(error)
                         << ")\n";
        return false;
    }
    // A header with log length 0 makes the file a valid, empty session before the first entry
    // arrives.
    const SessionHeaderBytes header = encodeSessionHeader(sessionHeaderFor(settings_, 0));
    error = file_.writeAt(header.data(), header.size(), 0);
    if (error == 0) {
        error = file_.flush();
    }
    if (error != 0) {
        file_.close();
        removeFile(partial_);
        toolMessage(err) << "Error creating file \"" << partial_ << "\"! (" << fileErrorText(error)
                         << ")\n";
        return false;
    }
    lastUpdate_ = std::chrono::steady_clock::now();
    return true;
}

// failed_ is not reset anywhere, so later updates return early and the message about writing
// appears once.
void GrowingSave::fail(int error, std::ostream &err) {
    failed_ = true;
    toolMessage(err)
        << "Error writing file \"" << partial_ << "\": " << fileErrorText(error)
        << "; the capture goes on in memory and is written elsewhere if need be at the end"
        << std::endl;
}

void GrowingSave::update(LogView log, std::ostream &err) {
    lastUpdate_ = std::chrono::steady_clock::now();
    if (failed_ || !file_.isOpen() || log.length <= written_) {
        return;
    }
    // Entries first, on the disk, then the length that counts them: a header never claims
    // bytes the file does not hold, whenever the process or the machine stops.
    const long long offset = static_cast<long long>(kSessionHeaderSize) + written_;
    // Never read back while the capture runs: past the cache where the system allows it.
    int error = file_.writeUncachedAt(log.data + written_,
                                      static_cast<std::size_t>(log.length - written_), offset);
    if (error == 0) {
        error = file_.flush();
    }
    if (error == 0) {
        // On the disk now, and never read back: their cache goes back to the system. The whole
        // log so far, not just this update's part: the page the last update ended in was kept
        // then and is done with only now. The header's page is kept, as it is rewritten next.
        file_.release(static_cast<long long>(kSessionHeaderSize),
                      static_cast<std::size_t>(log.length));
        const SessionHeaderBytes header =
            encodeSessionHeader(sessionHeaderFor(settings_, log.length));
        error = file_.writeAt(header.data(), header.size(), 0);
    }
    if (error == 0) {
        error = file_.flush();
    }
    if (error != 0) {
        fail(error, err);
        return;
    }
    written_ = log.length;
}

void GrowingSave::updateEvery(std::chrono::milliseconds interval, LogView log, std::ostream &err) {
    if (std::chrono::steady_clock::now() - lastUpdate_ >= interval) {
        update(log, err);
    }
}

std::chrono::steady_clock::time_point GrowingSave::updateDue(std::chrono::milliseconds interval,
                                                             LogView log) const {
    // With nothing pending there is no deadline, so a sleeping caller is not woken for an empty
    // update.
    if (failed_ || log.length <= written_) {
        return std::chrono::steady_clock::time_point::max();
    }
    return lastUpdate_ + interval;
}

int GrowingSave::writeTrailer(const StampView &stamps) {
    const std::vector<std::uint8_t> trailer =
        sessionTrailerBytes(stamps, written_, StoredViewRules{}, keeps_);
    // Updates write no times, so the file ends with the log: the trailer goes right after it.
    const long long offset = static_cast<long long>(kSessionHeaderSize) + written_;
    const int error = file_.writeAt(trailer.data(), trailer.size(), offset);
    return error != 0 ? error : file_.flush();
}

GrowingSave::Outcome GrowingSave::finish(LogView log, const StampView &stamps, std::ostream &err) {
    update(log, err);
    // The file is also not open when begin failed or was not called; finish then goes straight to
    // the whole copy below.
    if (!failed_ && file_.isOpen()) {
        if (const int error = writeTrailer(stamps); error != 0) {
            fail(error, err);
        }
    }
    if (!failed_ && file_.isOpen()) {
        // Closed before the rename, so that a write error reported late by the close keeps an
        // incomplete file from replacing the target.
        int error = file_.close();
        if (error == 0) {
            error = renameOver(partial_, path_);
        }
        if (error == 0) {
            return Outcome::Saved;
        }
        toolMessage(err) << "cannot rename \"" << partial_ << "\" to \"" << path_
                         << "\": " << fileErrorText(error) << '\n';
    }
    // Does nothing if the close above already ran; after a failed write it releases the file
    // before it may be removed.
    file_.close();
    // The partial file stays until a whole copy exists somewhere: it holds what reached the disk.
    if (writeSessionFile(path_, settings_, log, stamps, err)) {
        removeFile(partial_);
        return Outcome::Saved;
    }
    // Folders are tried in order and the first whole copy ends the search. The partial file is
    // removed only after that copy succeeded.
    for (const std::string &fallback : fallbackPaths(path_)) {
        if (writeSessionFile(fallback, settings_, log, stamps, err)) {
            removeFile(partial_);
            toolMessage(err) << "the capture was saved to \"" << fallback << "\" instead of \""
                             << path_ << "\"" << std::endl;
            return Outcome::FallbackUsed;
        }
    }
    toolMessage(err) << "the capture could not be saved anywhere; \"" << partial_
                     << "\" holds what reached the disk" << std::endl;
    return Outcome::Failed;
}

} // namespace vexlor::cli
