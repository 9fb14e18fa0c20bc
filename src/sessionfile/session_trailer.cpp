/*
 * Encodes the tagged sections that follow a log and reads them back, guarding them with lengths
 * and CRC-32 checksums. Encoding builds the whole trailer in memory. Reading checks the head,
 * branches on the version and runs a section's reader twice over the body, first to check and then
 * to take. Results come back on two levels: the returned status speaks for the head and layout,
 * while each reader's status field speaks for its own section.
 */
#include "sessionfile/session_trailer.h"

#include <algorithm>
#include <array>

namespace vexlor {
namespace {

// Both versions start with these 16 bytes, so the magic cannot tell them apart; the number at
// offset 16 does.
constexpr std::array<std::uint8_t, 16> kMagic = {'V', 'e', 'x', 'l', 'o', 'r', '2', '0',
                                                 '0', '0', ' ', 'T', 'i', 'm', 'e', 0x1A};
// The offsets up to LogLength hold for both versions. They part at 32, where version 2 has its
// head checksum and version 1 already starts the body.
constexpr std::size_t kVersionAt = 16;
constexpr std::size_t kLengthAt = 20;
constexpr std::size_t kLogLengthAt = 28;
// Also the number of bytes the head checksum covers, since it covers everything before itself.
constexpr std::size_t kHeadChecksumAt = 32;
// Also the size of the head buffer and of the smallest version 2 trailer, one without sections.
constexpr std::size_t kSectionsAt = 36;
constexpr std::size_t kSectionHeadSize = 12; // tag and size
constexpr std::size_t kChecksumSize = 4;
// Version 1: the times' body from 32 on, one checksum over everything at the end.
constexpr std::size_t kVersion1BodyAt = 32;
// 32 bytes of head, 16 of body and 4 of checksum.
constexpr std::size_t kVersion1Smallest = 52; // a times body without stamps or events

// Appends the lowest byte first, whatever the host's byte order: 1096 in 4 bytes becomes 48 04 00
// 00 in hex.
void putUnsigned(std::vector<std::uint8_t> &out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::uint64_t getUnsigned(const std::uint8_t *at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // The byte is widened before the shift, because shifting a plain int by up to 56 bits
        // would be undefined.
        value |= std::uint64_t{at[i]} << (8 * i);
    }
    return value;
}

// For bytes already in memory. Bytes still in the file go through trailerCrc32, and the two must
// agree for a written trailer to read back.
std::uint32_t crcOf(const std::uint8_t *bytes, std::size_t size) {
    return crc32Finish(crc32Update(crc32Start(), bytes, size));
}

// Null means that nobody asked for this tag, which callers treat as a section to pass over and not
// as an error.
TrailerSectionReader *readerFor(std::span<TrailerSectionReader *const> readers, std::uint32_t tag) {
    for (TrailerSectionReader *reader : readers) {
        if (static_cast<std::uint32_t>(reader->tag()) == tag) {
            return reader;
        }
    }
    return nullptr;
}

// A known section's body in [at, end): checked, then taken.
void readSection(TrailerSectionReader &reader, TrailerBytes &bytes, std::uint64_t at,
                 std::uint64_t end, std::int32_t logLength) {
    TrailerCursor check(bytes, at, end);
    reader.status = reader.read(check, logLength, false);
    if (reader.status != TrailerStatus::Ok) {
        return;
    }
    // The first pass has moved its cursor through the body, so taking starts again with a new one.
    TrailerCursor take(bytes, at, end);
    reader.status = reader.read(take, logLength, true);
}

// Expects the magic and version to be checked already. Unlike version 2, one checksum covers
// everything, so it must hold before the reader sees the body.
TrailerStatus readVersion1(TrailerBytes &bytes, const std::uint8_t *head, std::int32_t logLength,
                           std::span<TrailerSectionReader *const> readers) {
    const std::uint64_t size = bytes.size();
    // The head buffer is filled with zeros where the file is shorter, so the size is tested before
    // any field past the version is used.
    if (size < kVersion1Smallest) {
        return TrailerStatus::Truncated;
    }
    const std::uint64_t length = getUnsigned(head + kLengthAt, 8);
    if (length > size) {
        return TrailerStatus::Truncated;
    }
    // Larger lengths have been refused above, so only a length equal to the size gets past this
    // test.
    if (length < kVersion1Smallest || length < size) {
        return TrailerStatus::BadLength;
    }
    std::uint32_t crc = 0;
    std::uint8_t stored[kChecksumSize];
    // The checksum covers all but its own 4 bytes: in a trailer of 52 bytes it runs over 0 to 47
    // and is stored at 48 to 51.
    if (!trailerCrc32(bytes, 0, size - kChecksumSize, crc) ||
        !bytes.read(size - kChecksumSize, stored, kChecksumSize)) {
        return TrailerStatus::Truncated; // the file shrank while it was read
    }
    if (crc != getUnsigned(stored, 4)) {
        return TrailerStatus::BadChecksum;
    }
    if (static_cast<std::int32_t>(getUnsigned(head + kLogLengthAt, 4)) != logLength) {
        return TrailerStatus::WrongLog;
    }
    // Without a reader for the times the trailer still counts as Ok. Readers of other kinds stay
    // Absent, since this version has no sections for them.
    if (TrailerSectionReader *times =
            readerFor(readers, static_cast<std::uint32_t>(SectionTag::Times))) {
        readSection(*times, bytes, kVersion1BodyAt, size - kChecksumSize, logLength);
    }
    return TrailerStatus::Ok;
}

// Each known tag found so far; a second one spoils the layout.
bool firstOfItsKind(std::vector<std::uint32_t> &seen, std::uint32_t tag) {
    // Only tags that have a reader are passed in, so an unknown kind may come twice without
    // spoiling the layout.
    if (std::find(seen.begin(), seen.end(), tag) != seen.end()) {
        return false;
    }
    seen.push_back(tag);
    return true;
}

TrailerStatus readVersion2(TrailerBytes &bytes, const std::uint8_t *head, std::int32_t logLength,
                           std::span<TrailerSectionReader *const> readers) {
    const std::uint64_t size = bytes.size();
    if (size < kSectionsAt) {
        return TrailerStatus::Truncated;
    }
    // Tested before the length is used, so a damaged length field is reported as a checksum error
    // and not as a file cut short.
    if (crcOf(head, kHeadChecksumAt) != getUnsigned(head + kHeadChecksumAt, 4)) {
        return TrailerStatus::BadChecksum;
    }
    const std::uint64_t length = getUnsigned(head + kLengthAt, 8);
    if (length > size) {
        return TrailerStatus::Truncated;
    }
    if (length < kSectionsAt || length < size) {
        return TrailerStatus::BadLength;
    }
    if (static_cast<std::int32_t>(getUnsigned(head + kLogLengthAt, 4)) != logLength) {
        return TrailerStatus::WrongLog;
    }
    // The layout first, so that a spoilt one hands nothing to any reader. Each section takes at
    // least 16 bytes, so the walk is bounded by the trailer's size whatever it states.
    struct Found {
        TrailerSectionReader *reader;
        std::uint64_t at;
        std::uint64_t size;
    };
    std::vector<Found> found;
    std::vector<std::uint32_t> seen;
    // Walks the section heads only; bodies are jumped over by their stated size. A sound layout
    // ends with at equal to size, and anything left over that is too small for a section is
    // refused.
    for (std::uint64_t at = kSectionsAt; at < size;) {
        std::uint8_t sectionHead[kSectionHeadSize];
        // Written as a subtraction, which cannot wrap because at is below size here.
        if (size - at < kSectionHeadSize + kChecksumSize ||
            !bytes.read(at, sectionHead, kSectionHeadSize)) {
            return TrailerStatus::BadSections;
        }
        const auto tag = static_cast<std::uint32_t>(getUnsigned(sectionHead, 4));
        const std::uint64_t bodySize = getUnsigned(sectionHead + 4, 8);
        // The most a body may hold while leaving space for its checksum. With a size of 62 and a
        // section at 36 the room is 62 - 36 - 12 - 4 = 10, so a stated 11 is refused and 10 brings
        // the walk exactly to 62.
        const std::uint64_t room = size - at - kSectionHeadSize - kChecksumSize;
        if (bodySize > room) {
            return TrailerStatus::BadSections;
        }
        if (TrailerSectionReader *reader = readerFor(readers, tag)) {
            if (!firstOfItsKind(seen, tag)) {
                return TrailerStatus::BadSections;
            }
            found.push_back({reader, at, bodySize});
        }
        // Cannot overflow, since bodySize was held to the room left. Checking it after this step
        // would let a huge size wrap around.
        at += kSectionHeadSize + bodySize + kChecksumSize;
    }
    // From here on a failure stays in the reader's own status and the loop goes on, so one damaged
    // section does not cost the others.
    for (const Found &section : found) {
        const std::uint64_t bodyAt = section.at + kSectionHeadSize;
        const std::uint64_t bodyEnd = bodyAt + section.size;
        // The reader's checks first: a body that claims more than it holds (a size of gigabytes
        // over a hole) is refused after the few bytes that show it, not after a checksum over
        // all of it.
        TrailerSectionReader &reader = *section.reader;
        TrailerCursor check(bytes, bodyAt, bodyEnd);
        reader.status = reader.read(check, logLength, false);
        if (reader.status != TrailerStatus::Ok) {
            continue;
        }
        std::uint32_t crc = 0;
        std::uint8_t stored[kChecksumSize];
        // Starts at the section's head and not at its body, so a changed tag or size is caught as
        // well.
        if (!trailerCrc32(bytes, section.at, kSectionHeadSize + section.size, crc) ||
            !bytes.read(bodyEnd, stored, kChecksumSize)) {
            reader.status = TrailerStatus::Truncated; // the file shrank while it was read
        } else if (crc != getUnsigned(stored, 4)) {
            reader.status = TrailerStatus::BadChecksum;
        } else {
            // Reached only when both the reader's check and the checksum held, as the taking pass
            // must not fail.
            TrailerCursor take(bytes, bodyAt, bodyEnd);
            reader.status = reader.read(take, logLength, true);
        }
    }
    return TrailerStatus::Ok;
}

} // namespace

std::string_view trailerProblemText(TrailerStatus status) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a status added without a text. The return after the switch covers values that match no
    // enumerator.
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
    case TrailerStatus::BadSections:
        return "the data after the log is laid out wrongly";
    case TrailerStatus::BadStamps:
        return "the time stamps are out of order or beyond the log";
    case TrailerStatus::BadEvents:
        return "the port events are out of order, beyond the log or unknown";
    case TrailerStatus::BadTimeRange:
        return "the capture's times lie outside the years 1970 to 9999";
    case TrailerStatus::BadViewText:
        return "the stored framing rule or decoder is not a line of text";
    case TrailerStatus::BadLineEvents:
        return "the line events are unknown, beyond the log or cut short";
    case TrailerStatus::BadSequences:
        return "the stored sequence file is not text";
    case TrailerStatus::BadMarks:
        return "the marks are out of order, beyond the log or cut short";
    }
    return "the times are damaged";
}

std::vector<std::uint8_t> encodeSessionTrailer(std::span<const TrailerSection> sections,
                                               std::int32_t logLength) {
    // Added up beforehand because the length stands in the head, ahead of the sections, and is
    // covered by the head's checksum. One section with a body of 10 bytes gives 36 + 12 + 10 + 4 =
    // 62.
    std::uint64_t length = kSectionsAt;
    for (const TrailerSection &section : sections) {
        length += kSectionHeadSize + section.body.size() + kChecksumSize;
    }
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    out.reserve(static_cast<std::size_t>(length));
    putUnsigned(out, kSessionTrailerVersion, 4);
    putUnsigned(out, length, 8);
    putUnsigned(out, static_cast<std::uint32_t>(logLength), 4);
    // Must come right after the log length: out then holds exactly the 32 bytes that the reader
    // checks.
    putUnsigned(out, crcOf(out.data(), out.size()), 4);
    for (const TrailerSection &section : sections) {
        // Remembers where the section starts, so that its checksum covers tag, size and body but
        // nothing before them.
        const std::size_t at = out.size();
        putUnsigned(out, static_cast<std::uint32_t>(section.tag), 4);
        putUnsigned(out, section.body.size(), 8);
        out.insert(out.end(), section.body.begin(), section.body.end());
        putUnsigned(out, crcOf(out.data() + at, out.size() - at), 4);
    }
    return out;
}

TrailerStatus readSessionTrailer(TrailerBytes &bytes, std::int32_t logLength,
                                 std::span<TrailerSectionReader *const> readers) {
    // Done before any return, so a reader used for an earlier file does not keep its old status
    // when this trailer is missing or refused.
    for (TrailerSectionReader *reader : readers) {
        reader->status = TrailerStatus::Absent;
    }
    const std::uint64_t size = bytes.size();
    if (size == 0) {
        return TrailerStatus::Absent;
    }
    // The head alone first: what the file claims is checked before anything else is read.
    std::array<std::uint8_t, kSectionsAt> head{};
    const auto headSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, head.size()));
    if (!bytes.read(0, head.data(), headSize)) {
        return TrailerStatus::Truncated;
    }
    // Compares only as many bytes as there are. A file cut inside the magic, say after 5 matching
    // bytes, passes here and is then reported as Truncated, while foreign data gives BadMagic.
    if (!std::equal(head.begin(), head.begin() + std::min(headSize, kMagic.size()),
                    kMagic.begin())) {
        return TrailerStatus::BadMagic;
    }
    // Below 20 bytes the version field is incomplete and must not be judged.
    if (headSize < kLengthAt) {
        return TrailerStatus::Truncated;
    }
    // A session header's LogLength is taken unchecked and may be negative; no trailer can belong
    // to such a log.
    if (logLength < 0) {
        return TrailerStatus::WrongLog;
    }
    switch (getUnsigned(head.data() + kVersionAt, 4)) {
    case 1:
        return readVersion1(bytes, head.data(), logLength, readers);
    case 2:
        return readVersion2(bytes, head.data(), logLength, readers);
    default:
        return TrailerStatus::BadVersion;
    }
}

TrailerStatus readOneSection(TrailerBytes &bytes, std::int32_t logLength,
                             TrailerSectionReader &reader) {
    TrailerSectionReader *const readers[] = {&reader};
    const TrailerStatus status = readSessionTrailer(bytes, logLength, readers);
    // A failure of the whole trailer wins, because the reader's status is then still Absent and
    // would hide the reason.
    return status != TrailerStatus::Ok ? status : reader.status;
}

} // namespace vexlor
