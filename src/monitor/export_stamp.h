#pragma once
// The date and time texts of an export's header line, in the user's own formats.
//
// The date is the locale's short date format, the time its long time format (hours, minutes and
// seconds with the locale's separators and day-half marks); the export cuts the time to its
// first five characters. Both texts are 8-bit: a character outside Latin-1 becomes '?', so that
// every character stays one byte and the cut never splits one.

#include <QDate>
#include <QLocale>
#include <QTime>

#include <string>

namespace vexlor {

struct ExportStamp {
    std::string date;     // short date
    std::string longTime; // long time, uncut
};

ExportStamp exportStamp(const QLocale &locale, const QDate &date, const QTime &time);

// The user's locale (QLocale::system()) and the clock, read once for the date and once more for
// the time.
ExportStamp exportStampNow();

} // namespace vexlor
