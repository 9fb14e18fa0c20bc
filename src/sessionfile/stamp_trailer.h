#pragma once
// The capture's times in a session file: the times section of its trailer (session_trailer.h).
//
// Body of a times section (little-endian; offsets from the body's start; in a version 1 trailer
// the same bytes start at the trailer's offset 32):
//    0 Origin       i64, wall-clock microseconds since 1970-01-01 UTC at capture start
//    8 StampCount   u32
//   12 EventCount   u32
//   16 stamps       per stamp: entry - previous entry, micros - previous micros (LEB128
//                   varints; the first against entry 0 and time 0)
//      events       per event: micros - previous event's micros, entry (varints), kind (1 byte)
//
// The body is refused as a whole, with the reason, when anything in it does not hold: stamps
// whose entries do not strictly increase or lie beyond the log, or whose times go back; events
// whose times or entries go back, that lie beyond the log or are of an unknown kind; counts that
// the body's bytes cannot hold (a stamp takes at least 2 bytes, an event 3) or that do not use
// them all; an origin, or an origin plus a time, outside 1970-01-01 to 9999-12-31 (so that every
// wall time a reader computes from them is a date it can show).

#include "capture/capture_stamps.h"
#include "sessionfile/session_trailer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlor {

// The last wall-clock time a stored capture may reach: 9999-12-31 23:59:59.999999 UTC.
inline constexpr std::int64_t kLatestStoredWallMicros = 253'402'300'799'999'999;

struct StampTrailer {
    std::int64_t originWallMicros = 0;
    std::vector<Stamp> stamps; // entries strictly increasing, times not decreasing
    std::vector<StampEvent> events;
    bool operator==(const StampTrailer &) const = default;
};

struct TrailerDecode {
    TrailerStatus status = TrailerStatus::Absent;
    StampTrailer trailer; // empty unless Ok
};

// What a times section holds, known once it checked out and before any stamp is handed on.
struct TimesSummary {
    std::int64_t originWallMicros = 0;
    std::uint32_t stampCount = 0;
    std::uint32_t eventCount = 0;
    std::int64_t endMicros = 0; // the latest time of a stamp or an event; 0 without either
};

// Takes the times of a section that checked out, in order: begin, then every stamp, then every
// event. Nothing is called for a section that did not check out.
class TimesReceiver {
public:
    virtual ~TimesReceiver() = default;
    virtual void begin(const TimesSummary &) {}
    virtual void stamp(const Stamp &) {}
    virtual void event(const StampEvent &) {}
};

// The section reader of the capture times, handing them to receiver.
class TimesSectionReader final : public TrailerSectionReader {
public:
    explicit TimesSectionReader(TimesReceiver &receiver)
        : receiver_(receiver) {}
    SectionTag tag() const override { return SectionTag::Times; }
    TrailerStatus read(TrailerCursor &body, std::int32_t logLength, bool take) override;

private:
    TimesReceiver &receiver_;
    TimesSummary summary_;
};

// The times section of a capture.
TrailerSection timesSection(const StampTrailer &trailer);

// A whole trailer for the log of logLength bytes (even) holding the times alone.
std::vector<std::uint8_t> encodeStampTrailer(const StampTrailer &trailer, std::int32_t logLength);

// The times of a trailer in memory: the bytes that follow a log of logLength bytes, all of them
// to the end of the file. Ok, or why there are none: the trailer's status, else the section's
// (Absent when the trailer has no times).
TrailerDecode decodeStampTrailer(const std::uint8_t *bytes, std::size_t size,
                                 std::int32_t logLength);

// The times of the session file at path, whose header states logLength, handed to receiver as
// the file is read in bounded pieces. Absent when the file cannot be read, ends with the log or
// has no times.
TrailerStatus readStampTrailer(const std::string &path, std::int32_t logLength,
                               TimesReceiver &receiver);

// The same, collected (every stamp and event in memory: for files known to be small).
TrailerDecode readStampTrailer(const std::string &path, std::int32_t logLength);

// What the table holds for the first logLength bytes of the log: the stamps of entries below it
// and the events up to its end.
StampTrailer stampTrailerOf(const StampView &view, std::int32_t logLength);

// Replaces what stamps holds by the trailer's times (a load; no reader may hold a view).
void restoreStamps(CaptureStamps &stamps, const StampTrailer &trailer);

// A loader's step after loadSession: the times of the file at path, restored into stamps when
// they are whole and belong to the log that was loaded (storedLength as the header states it,
// loadedLength as loaded). A log that was not loaded as stored (cut to the largest log, odd)
// gets none: its times are WrongLog. stamps is left alone unless the status is Ok (a file that
// changes between the check and the restore leaves it empty). The times go from the file into
// the table as they are read: no copy of them is held.
TrailerStatus restoreStampTrailer(const std::string &path, std::int32_t storedLength,
                                  std::int32_t loadedLength, CaptureStamps &stamps);

} // namespace vexlor
