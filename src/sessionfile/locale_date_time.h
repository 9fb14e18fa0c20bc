#pragma once
// The user's short date and long time texts from the C library's locale (POSIX), for the
// command-line tool's export header. The desktop program takes them from its own locale instead.

#include <string>

namespace vexlor {

struct LocaleDateTime {
    std::string shortDate; // strftime "%x"
    std::string longTime;  // strftime "%X": hours, minutes, seconds, with day-half mark if used
};

// Reads the clock once for the date and once more for the time, in the user's LC_TIME locale.
// Sets the process's LC_TIME category to the user's (setlocale(LC_TIME, "")): call it from the
// main thread while no other thread formats dates.
LocaleDateTime localeDateTimeNow();

} // namespace vexlor
