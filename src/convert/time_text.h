#pragma once
// The capture's times as text, for every view of the log: the log view's time column and
// tooltips, the export, the tool's dumps and its info. Plain functions on numbers; the caller
// passes the offset of local time from UTC, so the results do not depend on the machine's time
// zone.
//
// All times are microseconds: wallMicros since 1970-01-01 UTC (dates before 1970 too), elapsed
// micros since the capture started (never negative in a capture; a negative value is shown with
// a minus sign).

#include <cstdint>
#include <string>

namespace vexlor {

// Characters of the time column's text, without its separator: "HH:MM:SS.mmm" (absolute) and
// "+HHH:MM:SS.mmm" (relative, right-aligned).
inline constexpr int kClockColumns = 12;
inline constexpr int kElapsedColumns = 14;

// "13:05:09.123": the time of day in milliseconds (truncated), in local time.
void clockText(std::int64_t wallMicros, std::int64_t utcOffsetSeconds, std::string &out);
// "+0:00:01.234", right-aligned to kElapsedColumns: hours, minutes, seconds and milliseconds
// since the start. Hours beyond 999 widen the text.
void elapsedText(std::int64_t micros, std::string &out);

// "2026-12-16 13:05:09.123456": the date and time in microseconds, in the local time
// utcOffsetSeconds east of UTC.
std::string absoluteTimeText(std::int64_t wallMicros, std::int64_t utcOffsetSeconds);
// The same for the time micros after a capture's start at originWallMicros. The sum is formed in
// whole seconds and a remainder, so that no pair of 64-bit inputs can overflow: a stored time
// that is out of range prints a far date, never garbage.
std::string absoluteTimeText(std::int64_t originWallMicros, std::int64_t micros,
                             std::int32_t utcOffsetSeconds);
// "+00:00:12.345678": the export's time since the start; hours take more digits past 99.
std::string relativeTimeText(std::int64_t micros);

// "+1:02:03.456789": elapsed time in microseconds, not padded.
std::string elapsedTextMicros(std::int64_t micros);
// A duration (never negative: a negative value reads as 0) in the unit that reads best: "850 µs",
// "12.345 ms", "3.250000 s", "1:02:03.456789".
std::string durationText(std::int64_t micros);

} // namespace vexlor
