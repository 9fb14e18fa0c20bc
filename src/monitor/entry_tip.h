#pragma once
// The tooltip of a cell of the log view: what is known about one entry of the log.

#include <cstdint>
#include <optional>
#include <string>

namespace vexlor {

struct EntryFacts {
    std::int64_t entry = 0;
    std::uint8_t tag = 0;               // LogIn: received; any other tag: transmitted
    std::optional<std::int64_t> micros; // since the capture started; none: no time
    std::optional<std::int64_t> gap;    // after the entry before it; none: unknown or first
    std::int64_t originWallMicros = 0;  // the capture's start, since 1970-01-01 UTC
    std::int64_t utcOffsetSeconds = 0;  // local time at the entry's time
};

// "Entry 1234, received", then with a time "2026-12-16 13:05:09.123456 (+0:00:01.234567)" and,
// where the gap is known, "Gap before it: 1.250 ms". Lines end with "\n" but the last.
std::string entryTipText(const EntryFacts &facts);

} // namespace vexlor
