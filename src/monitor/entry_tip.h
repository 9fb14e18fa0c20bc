#pragma once
// The tooltip of a cell of the log view: what is known about one entry of the log.

#include <cstdint>
#include <optional>
#include <string>

namespace vexlor {

// The frame an entry belongs to while the view shows rows by frame.
struct FrameFacts {
    std::int64_t number = 0;           // counted from 0, as the command line counts frames
    std::uint8_t direction = 0;        // LogIn: received; any other: transmitted
    std::int32_t length = 0;           // bytes (so far, when still open)
    std::optional<std::int64_t> start; // since the capture started; none: no times
    std::optional<std::int64_t> gap;   // quiet time before it; none: first or unknown
    bool open = false;                 // still in the making: more bytes may join it
};

struct EntryFacts {
    std::int64_t entry = 0;
    std::uint8_t tag = 0;               // LogIn: received; any other tag: transmitted
    std::optional<std::int64_t> micros; // since the capture started; none: no time
    std::optional<std::int64_t> gap;    // after the entry before it; none: unknown or first
    std::int64_t originWallMicros = 0;  // the capture's start, since 1970-01-01 UTC
    std::int64_t utcOffsetSeconds = 0;  // local time at the entry's time
    std::optional<FrameFacts> frame;    // rows by frame: the entry's frame
};

// "Entry 1234, received", then with a time "2026-12-16 13:05:09.123456 (+0:00:01.234567)" and,
// where the gap is known, "Gap before it: 1.250 ms"; in rows by frame a last line for the frame,
// "Frame 57, received, 21 bytes, started +0:00:01.234567, gap before it 1.250 ms" (what is not
// known left out; "Frame 58 (still open), received, 4 bytes so far" for the frame in the making).
// Lines end with "\n" but the last.
std::string entryTipText(const EntryFacts &facts);

} // namespace vexlor
