/*
 * Translates a QLocale into the plain UTF-8 patterns, names and digits that the core's date
 * formatter takes, so that the formatting itself stays free of Qt. A given date and time or the
 * current clock then go through that formatter with the same set of formats.
 */
#include "monitor/export_stamp.h"

#include <QDateTime>

namespace vexlor {

namespace {

std::string utf8(const QString &text) {
    return text.toUtf8().toStdString();
}

} // namespace

DateTimeFormats dateTimeFormatsOf(const QLocale &locale) {
    DateTimeFormats f;
    f.shortDate = utf8(locale.dateFormat(QLocale::ShortFormat));
    f.longTime = utf8(locale.timeFormat(QLocale::LongFormat));
    f.am = utf8(locale.amText());
    f.pm = utf8(locale.pmText());
    // Read as UCS-4 because a zero digit outside the basic plane takes two UTF-16 units; an empty
    // text leaves the default digit.
    const QList<uint> zero = locale.zeroDigit().toUcs4();
    if (!zero.isEmpty()) {
        f.zeroDigit = static_cast<char32_t>(zero.front());
    }
    for (int m = 1; m <= 12; ++m) {
        const auto at = static_cast<std::size_t>(m - 1);
        f.monthNames[at] = utf8(locale.monthName(m, QLocale::LongFormat));
        f.monthShortNames[at] = utf8(locale.monthName(m, QLocale::ShortFormat));
    }
    for (int d = 1; d <= 7; ++d) { // Qt's day 1 is Monday
        const auto at = static_cast<std::size_t>(d - 1);
        f.dayNames[at] = utf8(locale.dayName(d, QLocale::LongFormat));
        f.dayShortNames[at] = utf8(locale.dayName(d, QLocale::ShortFormat));
    }
    // The zone is the one in force now, whatever date is formatted later.
    f.timeZone = utf8(QDateTime::currentDateTime().timeZoneAbbreviation());
    return f;
}

ExportStamp exportStamp(const QLocale &locale, const QDate &date, const QTime &time) {
    // Date and time travel separately: day has a zero time, and clock has 1970-01-01 as a filler
    // date.
    const CivilTime day{date.year(), date.month(), date.day(), 0, 0, 0};
    const CivilTime clock{1970, 1, 1, time.hour(), time.minute(), time.second()};
    return formatExportDateTime(day, clock, dateTimeFormatsOf(locale));
}

ExportStamp exportStampNow() {
    return exportDateTimeNow(dateTimeFormatsOf(QLocale::system()));
}

} // namespace vexlor
