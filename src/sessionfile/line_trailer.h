#pragma once
// The capture's line events in a session file: the line section of its trailer
// (session_trailer.h), tag "LINE". A reader that does not know the tag skips the section, and the
// log and its times load as before. Kinds added later (line_event.h) are stored in a section of
// their own, tag "LINX", in the same layout: a reader of LINE alone takes the events it knows,
// and a reader of both merges the two by time, port by port.
//
// Body (little-endian; offsets from the body's start):
//    0 EventCount   u32, both ports
//    4 events       per event, in each port's order: role (1 byte: 0 monitored, 1 thru), kind (1
//                   byte, line_event.h), micros - that port's previous event's micros and entry
//                   - its previous entry (LEB128 varints; the first against time 0 and entry 0)
//
// The body is refused as a whole (BadLineEvents) when anything in it does not hold: a role or
// kind nobody knows, an entry beyond the log (an event may stand at its end), a time beyond the
// last date a reader shows, a count that the bytes cannot hold (an event takes at least 4) or
// that does not use them all.

#include "capture/capture_stamps.h"
#include "sessionfile/session_trailer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexlor {

struct LineDecode {
    TrailerStatus status = TrailerStatus::Absent;
    std::vector<LineEvent> events; // empty unless Ok
};

// Takes the events of a section that checked out, in the order stored.
class LineEventReceiver {
public:
    virtual ~LineEventReceiver() = default;
    virtual void begin(std::uint32_t count) { (void)count; }
    virtual void event(const LineEvent &event) { (void)event; }
};

// Reads one line section: LINE, or LINX (the later kinds) in the same layout.
class LineSectionReader final : public TrailerSectionReader {
public:
    explicit LineSectionReader(LineEventReceiver &receiver, SectionTag tag = SectionTag::LineEvents)
        : receiver_(receiver)
        , tag_(tag) {}
    SectionTag tag() const override { return tag_; }
    TrailerStatus read(TrailerCursor &body, std::int32_t logLength, bool take) override;

private:
    LineEventReceiver &receiver_;
    SectionTag tag_;
};

// The kinds LINE holds: those the first readers of line events know. Later kinds go to LINX.
inline constexpr std::uint8_t kLastFirstSectionKind = 16;

// The line section of a capture's events (both ports' in one list; each port's in its order):
// the events of the first sixteen kinds, with the tag given, or those of the later kinds.
TrailerSection lineSection(const std::vector<LineEvent> &events,
                           SectionTag tag = SectionTag::LineEvents);

// What the table holds of both ports for the first logLength bytes of the log.
std::vector<LineEvent> lineEventsOf(const StampView &view, std::int32_t logLength);

// The line events of a trailer in memory (all the bytes after a log of logLength bytes): Ok, or
// why there are none (Absent: no line section).
LineDecode decodeLineTrailer(const std::uint8_t *bytes, std::size_t size, std::int32_t logLength);

// The line events of the session file at path, whose header states logLength, handed to receiver
// as the file is read in bounded pieces (none unless the whole section checked out).
TrailerStatus readLineTrailer(const std::string &path, std::int32_t logLength,
                              LineEventReceiver &receiver);

// A loader's step after the times are restored (restoring the times empties the table): the line
// events of the file at path, into stamps, when whole and of the log that was loaded.
TrailerStatus restoreLineTrailer(const std::string &path, std::int32_t storedLength,
                                 std::int32_t loadedLength, CaptureStamps &stamps);

} // namespace vexlor
