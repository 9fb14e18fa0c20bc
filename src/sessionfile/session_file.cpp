#include "sessionfile/session_file.h"

#include "sessionfile/file_status.h"
#include "sessionfile/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace vexlor {
namespace {

// Bytes per block while a caller watches the progress: a few milliseconds of disk time each.
constexpr std::size_t kProgressBlock = 4 * 1024 * 1024;

// Reads until size bytes are in or the file ends or fails; returns the bytes read.
std::size_t readFully(std::FILE *file, std::uint8_t *to, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const std::size_t got = std::fread(to + total, 1, size - total, file);
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

// Body bytes that follow the header, or -1 when the file's size cannot be learned (a pipe). The
// size comes from the file system in 64 bits: a stdio offset is a long, 32 bits on Windows.
long long bodyBytesPresent(const std::string &path) {
    const FileStatus status = fileStatus(path);
    if (!status.exists || !status.regular || status.size < 0) {
        return -1;
    }
    const long long body = status.size - static_cast<long long>(kSessionHeaderSize);
    return body < 0 ? 0 : body;
}

} // namespace

SessionHeader sessionHeaderFor(const SessionSettings &settings, std::int32_t logLength) {
    SessionHeader header = newSessionHeader();
    header.PortIndex = settings.portIndex;
    header.BaudIndex = settings.baudIndex;
    header.DataBitsIndex = settings.dataBitsIndex;
    header.ParityIndex = settings.parityIndex;
    header.HandshakeIndex = settings.handshakeIndex;
    header.SendMode = settings.sendMode == SendMode::Hex ? 0 : 1;
    header.ThruIndex = settings.thruIndex;
    header.LogLength = logLength;
    header.CellFormat = settings.cellFormat == CellFormat::Hex   ? 1
                        : settings.cellFormat == CellFormat::Dec ? 2
                                                                 : 3;
    header.ShowASCII = settings.showAscii ? 1 : 0;
    return header;
}

SessionSettings sessionSettingsOf(const SessionHeader &header) {
    SessionSettings settings;
    settings.portIndex = header.PortIndex;
    settings.baudIndex = header.BaudIndex;
    settings.dataBitsIndex = header.DataBitsIndex;
    settings.parityIndex = header.ParityIndex;
    settings.handshakeIndex = header.HandshakeIndex;
    settings.thruIndex = header.ThruIndex;
    settings.sendMode = header.SendMode == 0 ? SendMode::Hex : SendMode::Ascii;
    settings.cellFormat = header.CellFormat == 1   ? CellFormat::Hex
                          : header.CellFormat == 2 ? CellFormat::Dec
                                                   : CellFormat::Bin;
    // Older writers set only the lowest byte; the other three are not looked at.
    settings.showAscii = (static_cast<std::uint32_t>(header.ShowASCII) & 0xFFU) != 0;
    return settings;
}

WriteResult saveSession(const std::string &path, const SessionSettings &settings, LogView log,
                        const FileProgress &progress) {
    return saveSession(path, settings, log, std::vector<std::uint8_t>{}, progress);
}

WriteResult saveSession(const std::string &path, const SessionSettings &settings, LogView log,
                        const std::vector<std::uint8_t> &trailer, const FileProgress &progress) {
    // A view's length is even by construction; rounding down keeps a foreign view from storing
    // half an entry.
    const std::int32_t length = log.length > 0 ? log.length & ~std::int32_t{1} : 0;
    const SessionHeaderBytes header = encodeSessionHeader(sessionHeaderFor(settings, length));

    ReplaceFile file;
    if (const int error = file.begin(path); error != 0) {
        return {WriteStatus::CannotCreate, error};
    }
    // One write for the header and one for the log; ReplaceFile only loops over partial writes.
    if (const int error = file.write(header.data(), header.size()); error != 0) {
        return {WriteStatus::WriteFailed, error};
    }
    const auto total = static_cast<std::size_t>(length);
    const std::size_t block = progress ? kProgressBlock : std::max<std::size_t>(total, 1);
    for (std::size_t done = 0; done < total; done += block) {
        if (progress && !progress(static_cast<std::int64_t>(done), length)) {
            return {WriteStatus::Cancelled, 0};
        }
        const std::size_t size = std::min(block, total - done);
        if (const int error = file.write(log.data + done, size); error != 0) {
            return {WriteStatus::WriteFailed, error};
        }
    }
    if (!trailer.empty()) {
        if (const int error = file.write(trailer.data(), trailer.size()); error != 0) {
            return {WriteStatus::WriteFailed, error};
        }
    }
    // The last word before the target is replaced; an abandoned file leaves it as it was.
    if (progress && !progress(length, length)) {
        return {WriteStatus::Cancelled, 0};
    }
    if (const int error = file.commit(); error != 0) {
        return {WriteStatus::WriteFailed, error};
    }
    return {};
}

PortSelection portSelectionOf(const SessionSettings &settings) {
    return PortSelection{settings.portIndex,   settings.baudIndex,      settings.dataBitsIndex,
                         settings.parityIndex, settings.handshakeIndex, settings.thruIndex};
}

void setPortSelection(SessionSettings &settings, const PortSelection &selection) {
    settings.portIndex = selection.port;
    settings.baudIndex = selection.baud;
    settings.dataBitsIndex = selection.dataBits;
    settings.parityIndex = selection.parity;
    settings.handshakeIndex = selection.handshake;
    settings.thruIndex = selection.thru;
}

LoadResult loadSession(const std::string &path, LogSink &sink, const FileProgress &progress) {
    LoadResult result;
    // fopen accepts a folder on POSIX and only the first read fails; refuse it as unopenable.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        result.status = LoadStatus::CannotOpen;
        result.errorCode = EISDIR;
        return result;
    }
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        result.status = LoadStatus::CannotOpen;
        result.errorCode = errno;
        return result;
    }
    // The body goes straight from the file into the log's storage; a stdio buffer would only add
    // a copy.
    std::setvbuf(file, nullptr, _IONBF, 0);

    SessionHeaderBytes headerBytes{};
    const std::size_t headerRead = readFully(file, headerBytes.data(), headerBytes.size());
    const SessionHeader header = decodeSessionHeader(headerBytes.data(), headerRead);
    result.settings = sessionSettingsOf(header);
    result.storedLength = header.LogLength;

    // Whole entries only, never negative, never more than the file holds: the storage is grown
    // for bytes that are really there, not for what a damaged header claims.
    std::int32_t wanted = header.LogLength > 0 ? header.LogLength & ~std::int32_t{1} : 0;
    if (headerRead == kSessionHeaderSize) {
        const long long present = bodyBytesPresent(path);
        if (present >= 0 && present < wanted) {
            wanted = static_cast<std::int32_t>(present) & ~std::int32_t{1};
            result.bodyShort = true;
        }
    } else if (wanted > 0) {
        wanted = 0; // the file ended inside the header: there is no body
        result.bodyShort = true;
    }

    // Room: grow while size - 256 <= wanted, so that the capture loop finds more than 256 free
    // bytes after the loaded log. When the sink cannot grow any further, load what fits with
    // that same spare.
    while (sink.size() - 256 <= wanted) {
        if (!sink.grow()) {
            break;
        }
    }
    std::int32_t toLoad = wanted;
    if (sink.size() - 256 <= wanted) {
        const std::int32_t fits = sink.size() - 257;
        toLoad = fits > 0 ? fits & ~std::int32_t{1} : 0;
        result.cut = true;
    }

    std::size_t got = 0;
    const auto total = static_cast<std::size_t>(toLoad > 0 ? toLoad : 0);
    const std::size_t block = progress ? kProgressBlock : std::max<std::size_t>(total, 1);
    while (got < total) {
        if (progress && !progress(static_cast<std::int64_t>(got), toLoad)) {
            sink.setLength(0);
            std::fclose(file);
            result.cancelled = true;
            return result;
        }
        const std::size_t size = std::min(block, total - got);
        const std::size_t read = readFully(file, sink.data() + got, size);
        got += read;
        if (read < size) {
            break;
        }
    }
    const auto loaded = static_cast<std::int32_t>(got) & ~std::int32_t{1};
    if (loaded < toLoad) {
        result.bodyShort = true; // the file shrank or a read failed
    }
    sink.setLength(loaded);
    result.loadedLength = loaded;
    std::fclose(file);
    return result;
}

} // namespace vexlor
