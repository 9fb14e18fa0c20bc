#pragma once
// The session trailer: what a session file keeps after its log, as tagged sections.
//
// A session file is the header (session_header.h), LogLength bytes of log and, when there is
// more to keep, this trailer. A reader that reads LogLength bytes after the header and stops
// (older versions of the program) sees the log as before; one that knows the trailer finds it at
// 1096 + LogLength, and it runs to the end of the file.
//
// Layout, version 2 (written; little-endian; offsets from the trailer's start):
//    0 Magic[16]     "Vexlor2000 Time", 0x1A
//   16 Version       u32, 2
//   20 Length        u64, bytes of the whole trailer, magic to the last section's checksum
//   28 LogLength     i32, the log this trailer belongs to
//   32 HeadChecksum  u32, CRC-32 of bytes 0..31
//   36 sections, back to back up to Length, each:
//        0 Tag       u32, four ASCII letters (trailer_sections.h)
//        4 Size      u64, bytes of the body
//       12 Body      Size bytes, laid out as its kind says
//  12+Size Checksum  u32, CRC-32 of tag, size and body
//
// Version 1 (read only): the capture times alone, before there were sections.
//    0 .. 31         as above, Version 1
//   32 Body          of a times section (stamp_trailer.h)
//  end-4 Checksum    u32, CRC-32 of every byte before it
//
// Reading. The head is read and checked first: the magic, a version this reader knows, the
// stated length against the bytes the file holds (it must be exactly those: bytes after the
// trailer are an error), the head's checksum, the log length. A head that fails a check costs
// the whole trailer, with the reason; the log loads all the same. Then the sections are walked:
// a section whose tag the caller has no reader for is passed over without reading its body, so a
// later version's additions cost an older reader nothing; a section that runs past the trailer,
// or a known tag that comes twice, spoils the layout and so the whole trailer. A known section is
// checked on its own (its reader's checks over the whole body, then its checksum) before its
// reader takes anything from it, so a damaged section is left out with its reason and the other
// sections still load.
//
// Nothing is allocated by what the bytes claim: they are read through a fixed buffer
// (trailer_bytes.h), and a reader caps the counts its body states by what its bytes can hold.
//
// Adding a kind of section: its tag in trailer_sections.h, a TrailerSectionReader for it, and a
// TrailerSection from sessionTrailerBytes() when a save has something to keep.

#include "sessionfile/trailer_bytes.h"
#include "sessionfile/trailer_sections.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vexlor {

inline constexpr std::uint32_t kSessionTrailerVersion = 2;

enum class TrailerStatus {
    Ok,
    Absent,        // no bytes after the log (a file without a trailer), or no such section
    BadMagic,      // the bytes after the log are something else
    BadVersion,    // written by a later version of the format
    Truncated,     // the file ends before the trailer does
    BadLength,     // the stated length is too small, or bytes follow the trailer
    BadChecksum,   // the bytes were changed
    WrongLog,      // the trailer describes a log of another length
    BadSections,   // a section runs past the trailer, or a kind comes twice
    BadStamps,     // stamps out of order, beyond the log, or not fitting the length
    BadEvents,     // events out of order, beyond the log, of an unknown kind, or not fitting
    BadTimeRange,  // the capture's start or times lie outside the years 1970 to 9999
    BadViewText,   // a framing rule or decoder that is not a short line of text
    BadLineEvents, // line events of an unknown kind or port, beyond the log, or not fitting
    BadSequences,  // a stored sequence file that is not text, or too long
    BadMarks,      // marks out of order, beyond the log, or not fitting
};

// Why a section or the trailer was not loaded, for the notice; empty for Ok and Absent.
std::string_view trailerProblemText(TrailerStatus status);

struct TrailerSection {
    SectionTag tag = SectionTag::Times;
    std::vector<std::uint8_t> body;
};

// The trailer's bytes (version 2) for a log of logLength bytes with these sections, in order.
std::vector<std::uint8_t> encodeSessionTrailer(std::span<const TrailerSection> sections,
                                               std::int32_t logLength);

// What a caller does with one kind of section.
class TrailerSectionReader {
public:
    virtual ~TrailerSectionReader() = default;
    virtual SectionTag tag() const = 0;
    // Reads the whole body once with take false to check it, and, when that gave Ok, once more
    // with take true to take what it holds. A check returns Ok or why the section is left out;
    // the second pass reads the same bytes and must not fail. logLength is the log's, in bytes.
    virtual TrailerStatus read(TrailerCursor &body, std::int32_t logLength, bool take) = 0;

    // Set by readSessionTrailer: Absent when the trailer has no such section (or none at all),
    // Ok when it was taken, else why it was left out.
    TrailerStatus status = TrailerStatus::Absent;
};

// Reads the trailer in bytes (all that follows a log of logLength bytes) and hands each section
// that one of readers knows to it. Returns the trailer's own status: Ok when its head and layout
// hold (each reader's status then says what became of its section), else why the whole trailer
// is ignored, and then no reader was given anything.
TrailerStatus readSessionTrailer(TrailerBytes &bytes, std::int32_t logLength,
                                 std::span<TrailerSectionReader *const> readers);

// readSessionTrailer with one reader, for the callers that want one kind of section: the
// trailer's own failure when there is one, else what became of the reader's section.
TrailerStatus readOneSection(TrailerBytes &bytes, std::int32_t logLength,
                             TrailerSectionReader &reader);

} // namespace vexlor
