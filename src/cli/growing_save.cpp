#include "cli/growing_save.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <unistd.h>
#include <utility>
#include <vector>

#include "cli/output_files.h"
#include "sessionfile/file_error.h"
#include "sessionfile/session_header.h"
#include "sessionfile/stamp_trailer.h"

namespace vexlor::cli {

namespace {

std::string baseName(const std::string &path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the capture goes when its own target cannot take it: a temporary folder first (often
// another file system), then the home folder.
std::vector<std::string> fallbackPaths(const std::string &target) {
    std::string stem = baseName(target);
    const auto dot = stem.find_last_of('.');
    const std::string ext = dot == std::string::npos || dot == 0 ? ".VEX" : stem.substr(dot);
    if (dot != std::string::npos && dot != 0) {
        stem.resize(dot);
    }
    const std::string name =
        "vexlor-" + stem + "-" + std::to_string(static_cast<long>(::getpid())) + ext;
    std::vector<std::string> out;
    const char *tmp = std::getenv("TMPDIR");
    out.push_back(std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name);
    if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        out.push_back(std::string(home) + "/" + name);
    }
    return out;
}

} // namespace

std::string partialPathFor(const std::string &path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    if (!hasExt) {
        return path + ".partial";
    }
    return path.substr(0, dot) + ".partial" + path.substr(dot);
}

GrowingSave::GrowingSave(std::string path, const SessionSettings &settings)
    : path_(std::move(path))
    , partial_(partialPathFor(path_))
    , settings_(settings) {}

GrowingSave::~GrowingSave() {
    closeFile();
}

void GrowingSave::closeFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool GrowingSave::writeAll(const void *data, std::size_t size, long long offset) {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = ENOSPC; // a write that makes no progress: nothing more fits
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool GrowingSave::begin(std::ostream &err) {
    fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        err << "vexlor-cli: Error creating file \"" << partial_ << "\"! (" << fileErrorText(errno)
            << ")\n";
        return false;
    }
    const SessionHeaderBytes header = encodeSessionHeader(sessionHeaderFor(settings_, 0));
    if (!writeAll(header.data(), header.size(), 0) || ::fdatasync(fd_) != 0) {
        const int error = errno;
        closeFile();
        ::unlink(partial_.c_str());
        err << "vexlor-cli: Error creating file \"" << partial_ << "\"! (" << fileErrorText(error)
            << ")\n";
        return false;
    }
    lastUpdate_ = std::chrono::steady_clock::now();
    return true;
}

void GrowingSave::fail(int error, std::ostream &err) {
    failed_ = true;
    err << "vexlor-cli: Error writing file \"" << partial_ << "\": " << fileErrorText(error)
        << "; the capture goes on in memory and is written elsewhere if need be at the end"
        << std::endl;
}

void GrowingSave::update(LogView log, std::ostream &err) {
    lastUpdate_ = std::chrono::steady_clock::now();
    if (failed_ || fd_ < 0 || log.length <= written_) {
        return;
    }
    // Entries first, on the disk, then the length that counts them: a header never claims
    // bytes the file does not hold, whenever the process or the machine stops.
    const long long offset = static_cast<long long>(kSessionHeaderSize) + written_;
    if (!writeAll(log.data + written_, static_cast<std::size_t>(log.length - written_), offset) ||
        ::fdatasync(fd_) != 0) {
        fail(errno, err);
        return;
    }
    const SessionHeaderBytes header = encodeSessionHeader(sessionHeaderFor(settings_, log.length));
    if (!writeAll(header.data(), header.size(), 0) || ::fdatasync(fd_) != 0) {
        fail(errno, err);
        return;
    }
    written_ = log.length;
}

void GrowingSave::updateEvery(std::chrono::milliseconds interval, LogView log, std::ostream &err) {
    if (std::chrono::steady_clock::now() - lastUpdate_ >= interval) {
        update(log, err);
    }
}

bool GrowingSave::writeTrailer(const StampView &stamps) {
    const std::vector<std::uint8_t> trailer = stampTrailerBytes(stamps, written_);
    const long long offset = static_cast<long long>(kSessionHeaderSize) + written_;
    // Whatever stood after the log before (nothing, as updates write no times) goes.
    return writeAll(trailer.data(), trailer.size(), offset) &&
           ::ftruncate(fd_, static_cast<off_t>(offset + static_cast<long long>(trailer.size()))) ==
               0 &&
           ::fdatasync(fd_) == 0;
}

GrowingSave::Outcome GrowingSave::finish(LogView log, const StampView &stamps, std::ostream &err) {
    update(log, err);
    if (!failed_ && fd_ >= 0 && !writeTrailer(stamps)) {
        fail(errno, err);
    }
    if (!failed_ && fd_ >= 0) {
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed == 0 && ::rename(partial_.c_str(), path_.c_str()) == 0) {
            return Outcome::Saved;
        }
        err << "vexlor-cli: cannot rename \"" << partial_ << "\" to \"" << path_
            << "\": " << fileErrorText(errno) << '\n';
    }
    closeFile();
    // The partial file stays until a whole copy exists somewhere: it holds what reached the disk.
    if (writeSessionFile(path_, settings_, log, stamps, err)) {
        ::unlink(partial_.c_str());
        return Outcome::Saved;
    }
    for (const std::string &fallback : fallbackPaths(path_)) {
        if (writeSessionFile(fallback, settings_, log, stamps, err)) {
            ::unlink(partial_.c_str());
            err << "vexlor-cli: the capture was saved to \"" << fallback << "\" instead of \""
                << path_ << "\"" << std::endl;
            return Outcome::FallbackUsed;
        }
    }
    err << "vexlor-cli: the capture could not be saved anywhere; \"" << partial_
        << "\" holds what reached the disk" << std::endl;
    return Outcome::Failed;
}

} // namespace vexlor::cli
