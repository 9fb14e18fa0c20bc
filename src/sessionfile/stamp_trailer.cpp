#include "sessionfile/stamp_trailer.h"

#include "sessionfile/session_header.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vexlor {
namespace {

constexpr std::array<std::uint8_t, 16> kMagic = {'V', 'e', 'x', 'l', 'o', 'r', '2', '0',
                                                 '0', '0', ' ', 'T', 'i', 'm', 'e', 0x1A};
constexpr std::size_t kVersionAt = 16;
constexpr std::size_t kLengthAt = 20;
constexpr std::size_t kLogLengthAt = 28;
constexpr std::size_t kOriginAt = 32;
constexpr std::size_t kStampCountAt = 40;
constexpr std::size_t kEventCountAt = 44;
constexpr std::size_t kRecordsAt = 48;
constexpr std::size_t kChecksumSize = 4;
constexpr std::size_t kSmallest = kRecordsAt + kChecksumSize;
// Stamp times are kept below this, so that sums of deltas cannot overflow.
constexpr std::uint64_t kMaxMicros = std::uint64_t{1} << 62;

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

// CRC-32 as in zip and PNG.
std::uint32_t crc32(const std::uint8_t *bytes, std::size_t size) {
    static constexpr std::array<std::uint32_t, 256> table = makeCrcTable();
    std::uint32_t c = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < size; ++i) {
        c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFU;
}

void putUnsigned(std::vector<std::uint8_t> &out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint64_t getUnsigned(const std::uint8_t *at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= std::uint64_t{at[i]} << (8 * i);
    }
    return value;
}

void putVarint(std::vector<std::uint8_t> &out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// Reads LEB128 varints and single bytes up to a limit; every read fails once one has failed.
class Reader {
public:
    Reader(const std::uint8_t *at, const std::uint8_t *end)
        : at_(at)
        , end_(end) {}
    bool varint(std::uint64_t &value) {
        value = 0;
        for (int shift = 0; shift < 64 && at_ < end_; shift += 7) {
            const std::uint8_t byte = *at_++;
            value |= std::uint64_t{byte & 0x7FU} << shift;
            if ((byte & 0x80) == 0) {
                return true;
            }
        }
        return false; // past the end, or longer than ten bytes
    }
    bool byte(std::uint8_t &value) {
        if (at_ >= end_) {
            return false;
        }
        value = *at_++;
        return true;
    }
    std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

private:
    const std::uint8_t *at_;
    const std::uint8_t *end_;
};

TrailerStatus readStamps(Reader &in, std::uint32_t count, std::int32_t logEntries,
                         std::vector<Stamp> &stamps) {
    // Each stamp takes at least two bytes: a damaged count must not reserve gigabytes.
    if (count > in.left() / 2) {
        return TrailerStatus::BadStamps;
    }
    stamps.reserve(count);
    std::uint64_t entry = 0;
    std::uint64_t micros = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t entryStep = 0;
        std::uint64_t microsStep = 0;
        if (!in.varint(entryStep) || !in.varint(microsStep)) {
            return TrailerStatus::BadStamps;
        }
        // Entries strictly increase after the first; every entry lies inside the log.
        if ((i > 0 && entryStep == 0) || entryStep >= static_cast<std::uint64_t>(logEntries) ||
            microsStep >= kMaxMicros) {
            return TrailerStatus::BadStamps;
        }
        entry += entryStep;
        micros += microsStep;
        if (entry >= static_cast<std::uint64_t>(logEntries) || micros >= kMaxMicros) {
            return TrailerStatus::BadStamps;
        }
        stamps.push_back({static_cast<std::int32_t>(entry), static_cast<std::int64_t>(micros)});
    }
    return TrailerStatus::Ok;
}

TrailerStatus readEvents(Reader &in, std::uint32_t count, std::int32_t logEntries,
                         std::vector<StampEvent> &events) {
    if (count > in.left() / 3) {
        return TrailerStatus::BadEvents;
    }
    events.reserve(count);
    std::uint64_t micros = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t microsStep = 0;
        std::uint64_t entry = 0;
        std::uint8_t kind = 0;
        if (!in.varint(microsStep) || !in.varint(entry) || !in.byte(kind)) {
            return TrailerStatus::BadEvents;
        }
        if (microsStep >= kMaxMicros || entry > static_cast<std::uint64_t>(logEntries) ||
            kind < static_cast<std::uint8_t>(PortEvent::Opened) ||
            kind > static_cast<std::uint8_t>(PortEvent::Reconnected)) {
            return TrailerStatus::BadEvents;
        }
        micros += microsStep;
        if (micros >= kMaxMicros) {
            return TrailerStatus::BadEvents;
        }
        events.push_back({static_cast<std::int64_t>(micros), static_cast<std::int32_t>(entry),
                          static_cast<PortEvent>(kind)});
    }
    return TrailerStatus::Ok;
}

} // namespace

std::string_view trailerProblemText(TrailerStatus status) {
    switch (status) {
    case TrailerStatus::Ok:
    case TrailerStatus::Absent:
        return {};
    case TrailerStatus::BadMagic:
        return "unknown data follows the log";
    case TrailerStatus::BadVersion:
        return "the times were stored by a newer version";
    case TrailerStatus::Truncated:
        return "the times are cut short";
    case TrailerStatus::BadLength:
        return "the length of the times is wrong";
    case TrailerStatus::BadChecksum:
        return "the times are damaged (checksum mismatch)";
    case TrailerStatus::WrongLog:
        return "the times belong to a log of another length";
    case TrailerStatus::BadStamps:
        return "the time stamps are out of order or beyond the log";
    case TrailerStatus::BadEvents:
        return "the port events are out of order, beyond the log or unknown";
    }
    return "the times are damaged";
}

std::vector<std::uint8_t> encodeStampTrailer(const StampTrailer &trailer, std::int32_t logLength) {
    std::vector<std::uint8_t> out(kRecordsAt);
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    putUnsigned(out, kVersionAt, kStampTrailerVersion, 4);
    putUnsigned(out, kLogLengthAt, static_cast<std::uint32_t>(logLength), 4);
    putUnsigned(out, kOriginAt, static_cast<std::uint64_t>(trailer.originWallMicros), 8);
    putUnsigned(out, kStampCountAt, trailer.stamps.size(), 4);
    putUnsigned(out, kEventCountAt, trailer.events.size(), 4);
    Stamp previous;
    for (const Stamp &stamp : trailer.stamps) {
        putVarint(out, static_cast<std::uint64_t>(stamp.entry - previous.entry));
        putVarint(out, static_cast<std::uint64_t>(stamp.micros - previous.micros));
        previous = stamp;
    }
    std::int64_t previousMicros = 0;
    for (const StampEvent &event : trailer.events) {
        putVarint(out, static_cast<std::uint64_t>(event.micros - previousMicros));
        putVarint(out, static_cast<std::uint64_t>(event.entry));
        out.push_back(static_cast<std::uint8_t>(event.kind));
        previousMicros = event.micros;
    }
    putUnsigned(out, kLengthAt, out.size() + kChecksumSize, 8);
    const std::uint32_t checksum = crc32(out.data(), out.size());
    out.resize(out.size() + kChecksumSize);
    putUnsigned(out, out.size() - kChecksumSize, checksum, 4);
    return out;
}

TrailerDecode decodeStampTrailer(const std::uint8_t *bytes, std::size_t size,
                                 std::int32_t logLength) {
    TrailerDecode result;
    if (size == 0) {
        return result;
    }
    const auto fail = [&result](TrailerStatus status) {
        result.status = status;
        result.trailer = {};
        return result;
    };
    if (!std::equal(bytes, bytes + std::min(size, kMagic.size()), kMagic.begin())) {
        return fail(TrailerStatus::BadMagic);
    }
    if (size < kSmallest) {
        return fail(TrailerStatus::Truncated);
    }
    if (getUnsigned(bytes + kVersionAt, 4) != kStampTrailerVersion) {
        return fail(TrailerStatus::BadVersion);
    }
    const std::uint64_t length = getUnsigned(bytes + kLengthAt, 8);
    if (length > size) {
        return fail(TrailerStatus::Truncated);
    }
    if (length < kSmallest || length < size) {
        return fail(TrailerStatus::BadLength);
    }
    if (crc32(bytes, size - kChecksumSize) != getUnsigned(bytes + size - kChecksumSize, 4)) {
        return fail(TrailerStatus::BadChecksum);
    }
    if (static_cast<std::int32_t>(getUnsigned(bytes + kLogLengthAt, 4)) != logLength ||
        logLength < 0) {
        return fail(TrailerStatus::WrongLog);
    }
    result.trailer.originWallMicros = static_cast<std::int64_t>(getUnsigned(bytes + kOriginAt, 8));
    const auto stampCount = static_cast<std::uint32_t>(getUnsigned(bytes + kStampCountAt, 4));
    const auto eventCount = static_cast<std::uint32_t>(getUnsigned(bytes + kEventCountAt, 4));
    Reader in(bytes + kRecordsAt, bytes + size - kChecksumSize);
    const std::int32_t entries = logLength / 2;
    if (const TrailerStatus status = readStamps(in, stampCount, entries, result.trailer.stamps);
        status != TrailerStatus::Ok) {
        return fail(status);
    }
    if (const TrailerStatus status = readEvents(in, eventCount, entries, result.trailer.events);
        status != TrailerStatus::Ok) {
        return fail(status);
    }
    if (in.left() != 0) {
        return fail(TrailerStatus::BadEvents); // the records end before the checksum
    }
    result.status = TrailerStatus::Ok;
    return result;
}

StampTrailer stampTrailerOf(const StampView &view, std::int32_t logLength) {
    StampTrailer trailer;
    trailer.originWallMicros = view.originWallMicros();
    const std::int32_t entries = logLength / 2;
    for (std::int32_t i = 0; i < view.stampCount(); ++i) {
        const Stamp stamp = view.stamp(i);
        if (stamp.entry >= entries) {
            break;
        }
        trailer.stamps.push_back(stamp);
    }
    for (std::int32_t i = 0; i < view.eventCount(); ++i) {
        const StampEvent event = view.event(i);
        if (event.entry > entries) {
            break;
        }
        trailer.events.push_back(event);
    }
    return trailer;
}

void restoreStamps(CaptureStamps &stamps, const StampTrailer &trailer) {
    stamps.reset();
    stamps.setOrigin(trailer.originWallMicros);
    for (const Stamp &stamp : trailer.stamps) {
        stamps.noteAppend(stamp.entry, stamp.micros);
    }
    for (const StampEvent &event : trailer.events) {
        stamps.noteEvent(event.kind, event.entry, event.micros);
    }
}

TrailerDecode readStampTrailer(const std::string &path, std::int32_t logLength) {
    TrailerDecode result;
    if (logLength < 0) {
        return result;
    }
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return result;
    }
    std::vector<std::uint8_t> bytes;
    const long at = static_cast<long>(kSessionHeaderSize) + logLength;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (end > at && std::fseek(file, at, SEEK_SET) == 0) {
            bytes.resize(static_cast<std::size_t>(end - at));
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        }
    }
    std::fclose(file);
    return decodeStampTrailer(bytes.data(), bytes.size(), logLength);
}

std::vector<std::uint8_t> stampTrailerBytes(const StampView &view, std::int32_t logLength) {
    // The origin is set when a capture starts or times are restored, and only then.
    if (view.originWallMicros() == 0) {
        return {};
    }
    return encodeStampTrailer(stampTrailerOf(view, logLength), logLength);
}

TrailerStatus restoreStampTrailer(const std::string &path, std::int32_t storedLength,
                                  std::int32_t loadedLength, CaptureStamps &stamps) {
    const TrailerDecode decoded = readStampTrailer(path, storedLength);
    if (decoded.status != TrailerStatus::Ok) {
        return decoded.status;
    }
    if (loadedLength != storedLength) {
        return TrailerStatus::WrongLog;
    }
    restoreStamps(stamps, decoded.trailer);
    return TrailerStatus::Ok;
}

} // namespace vexlor
