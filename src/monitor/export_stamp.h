#pragma once
// The date and time texts of an export's header line in the window's locale: its short date and
// long time patterns, day-half texts, digits and names go into the core's formatter, the same
// one the command-line tool uses with the system's locale.
//
// The export cuts the time to its first five characters; both texts are 8-bit (a character
// beyond Latin-1 becomes '?').

#include <QDate>
#include <QLocale>
#include <QTime>

#include "sessionfile/export_date_time.h"

namespace vexlor {

using ExportStamp = ExportDateTime;

// locale's formats in the core's pattern language.
DateTimeFormats dateTimeFormatsOf(const QLocale &locale);

ExportStamp exportStamp(const QLocale &locale, const QDate &date, const QTime &time);

// The user's locale (QLocale::system()) and the clock, read once for the date and once more for
// the time.
ExportStamp exportStampNow();

} // namespace vexlor
