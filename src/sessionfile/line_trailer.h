#pragma once
// The capture's line events in a session file: the line section of its trailer
// (session_trailer.h), tag "LINE". A reader that does not know the tag skips the section, and the
// log and its times load as before.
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

class LineSectionReader final : public TrailerSectionReader {
public:
    explicit LineSectionReader(LineEventReceiver &receiver)
        : receiver_(receiver) {}
    SectionTag tag() const override { return SectionTag::LineEvents; }
    TrailerStatus read(TrailerCursor &body, std::int32_t logLength, bool take) override;

private:
    LineEventReceiver &receiver_;
};

// The line section of a capture's events (both ports' in one list; each port's in its order).
TrailerSection lineSection(const std::vector<LineEvent> &events);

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
