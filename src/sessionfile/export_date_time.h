#pragma once
// The date and time texts of an export's header line, formatted in one place for the window and
// the command-line tool alike: both hand in the user's formats and get the same bytes back for
// the same formats and clock.
//
// Formats are patterns in one small language (UTF-8): d dd ddd dddd (day, day name), M MM MMM
// MMMM (month, month name), yy yyyy (year), h hh (12-hour), H HH (24-hour), m mm, s ss, AP/A
// (the upper-case day-half text), ap/a (lower case), t (time-zone abbreviation) and 'quoted'
// text ('' is a quote); any other character stands for itself. The window passes its locale's
// patterns; the command-line tool those of the system locale (userDateTimeFormats()).
//
// The results are 8-bit: every character at most U+00FF is that byte, any other becomes one '?',
// so that the export's cut of the time to five characters never splits one.

#include <array>
#include <cstdint>
#include <string>

namespace vexlor {

struct CivilTime {
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    int hour = 0;  // 0..23
    int minute = 0;
    int second = 0;
};

struct DateTimeFormats {
    std::string shortDate = "MM/dd/yy";
    std::string longTime = "HH:mm:ss";
    std::string am = "AM";
    std::string pm = "PM";
    std::string timeZone;                   // for t
    char32_t zeroDigit = U'0';              // the locale's digits run from here
    std::array<std::string, 12> monthNames; // MMMM; empty: the number instead
    std::array<std::string, 12> monthShortNames;
    std::array<std::string, 7> dayNames; // dddd, Monday first; empty: the number instead
    std::array<std::string, 7> dayShortNames;
};

struct ExportDateTime {
    std::string date;     // the short date
    std::string longTime; // the long time, uncut
};

// The date from date's fields and the time from time's (the clock is read twice: see below).
ExportDateTime formatExportDateTime(const CivilTime &date, const CivilTime &time,
                                    const DateTimeFormats &formats);

// One pattern applied to one time.
std::string formatDateTime(const std::string &pattern, const CivilTime &at,
                           const DateTimeFormats &formats);

// Text as 8-bit bytes (see above); text is UTF-8, and a byte that is not valid UTF-8 stands for
// itself.
std::string eightBitFromUtf8(const std::string &text);

// The local time now, in whole seconds.
CivilTime localTimeNow();

// How far the local time zone was ahead of UTC (seconds, negative west of Greenwich) at the
// instant wallMicros (microseconds since 1970-01-01 UTC): what turns a capture's times into the
// local times the user saw, daylight saving time included as it was then.
std::int32_t utcOffsetSecondsAt(std::int64_t wallMicros);

// The clock read once for the date and once more for the time, formatted with formats.
ExportDateTime exportDateTimeNow(const DateTimeFormats &formats);

// The user's short date and long time formats from the system's locale (on POSIX the C library's
// LC_TIME, which this sets to the user's: call it from the main thread while no other thread
// formats dates), with its day-half texts, names and the current time-zone abbreviation.
DateTimeFormats userDateTimeFormats();

} // namespace vexlor
