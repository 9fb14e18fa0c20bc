#pragma once
// The times of a session file: a trailer after the log body.
//
// A session file is the header, LogLength bytes of log and, when the capture had times, this
// trailer. A reader that reads LogLength bytes after the header and stops (older versions of the
// program) sees the file as before; one that knows the trailer finds it at 1096 + LogLength.
//
// Layout (little-endian; byte offsets from the trailer's start):
//    0 Magic[16]    "Vexlor2000 Time", 0x1A
//   16 Version      u32, 1
//   20 Length       u64, bytes of the whole trailer, magic to checksum
//   28 LogLength    i32, the log body this trailer belongs to
//   32 Origin       i64, wall-clock microseconds since 1970-01-01 UTC at capture start
//   40 StampCount   u32
//   44 EventCount   u32
//   48 stamps       per stamp: entry - previous entry, micros - previous micros (LEB128
//                   varints; the first against entry 0 and time 0)
//      events       per event: micros - previous event's micros, entry (varints), kind (1 byte)
//  end-4 Checksum   u32, CRC-32 of every byte before it
//
// Decoding checks everything; a trailer that fails a check is ignored as a whole with the reason,
// and the log it follows loads all the same.

#include "capture/capture_stamps.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

inline constexpr std::uint32_t kStampTrailerVersion = 1;

struct StampTrailer {
    std::int64_t originWallMicros = 0;
    std::vector<Stamp> stamps; // entries strictly increasing, times not decreasing
    std::vector<StampEvent> events;
    bool operator==(const StampTrailer &) const = default;
};

enum class TrailerStatus {
    Ok,
    Absent,      // no bytes after the log: a file without times
    BadMagic,    // the bytes after the log are something else
    BadVersion,  // written by a later version of the format
    Truncated,   // the file ends before the trailer does
    BadLength,   // the stated length is too small, or bytes follow the trailer
    BadChecksum, // the bytes were changed
    WrongLog,    // the trailer describes a log of another length
    BadStamps,   // stamps out of order, beyond the log, or not fitting the length
    BadEvents,   // events out of order, beyond the log, of an unknown kind, or not fitting
};

struct TrailerDecode {
    TrailerStatus status = TrailerStatus::Absent;
    StampTrailer trailer; // empty unless Ok
};

// Why the times were not loaded, for the notice; empty for Ok and Absent.
std::string_view trailerProblemText(TrailerStatus status);

// The trailer's bytes for the log of logLength bytes (even).
std::vector<std::uint8_t> encodeStampTrailer(const StampTrailer &trailer, std::int32_t logLength);

// Reads a trailer from the bytes that follow a log of logLength bytes: all of them, to the end of
// the file.
TrailerDecode decodeStampTrailer(const std::uint8_t *bytes, std::size_t size,
                                 std::int32_t logLength);

// What the table holds for the first logLength bytes of the log: the stamps of entries below it
// and the events up to its end.
StampTrailer stampTrailerOf(const StampView &view, std::int32_t logLength);

// Replaces what stamps holds by the trailer's times (a load; no reader may hold a view).
void restoreStamps(CaptureStamps &stamps, const StampTrailer &trailer);

// Reads the trailer of the session file at path, whose header states logLength; Absent when the
// file cannot be read or ends with the log.
TrailerDecode readStampTrailer(const std::string &path, std::int32_t logLength);

// What a save writes after the first logLength bytes of a log: the trailer of its times, or
// nothing when the log has none (no capture since it was emptied, none restored).
std::vector<std::uint8_t> stampTrailerBytes(const StampView &view, std::int32_t logLength);

// A loader's step after loadSession: the times of the file at path, restored into stamps when
// they are whole and belong to the log that was loaded (storedLength as the header states it,
// loadedLength as loaded). A log that was not loaded as stored (cut to the largest log, odd)
// gets none: its times are WrongLog. stamps is left alone unless the status is Ok.
TrailerStatus restoreStampTrailer(const std::string &path, std::int32_t storedLength,
                                  std::int32_t loadedLength, CaptureStamps &stamps);

} // namespace vexlor
