/*
 * Turns microsecond counts into text using integer arithmetic alone. Wall-clock times are floored
 * into days, seconds and a fraction, so that times before 1970 still count forward within their
 * day. Elapsed times go through split(), which takes the sign off first and cuts the magnitude
 * into parts. No function keeps state.
 */
#include "convert/time_text.h"

#include <algorithm>
#include <cstdio>

namespace vexlor {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kSecondsPerDay = 86400;

// Floor division: times before 1970 and negative offsets still give the right day and time.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    // Built-in division truncates toward zero, so an inexact negative quotient needs one step
    // down: -1 / 86400 gives 0 and becomes -1, the day before the epoch.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar), without the C
// library's time zone machinery: the offset is the caller's.
void civilFromDays(std::int64_t days, std::int64_t &year, int &month, int &day) {
    // Counts from 0000-03-01 instead of 1970-01-01. With years starting in March the leap day
    // comes last and shifts no other month.
    days += 719468;
    // An era is 400 years or 146097 days. Subtracting 146096 makes the truncating division round
    // down for negative days, which keeps dayOfEra within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days so that dividing by 365 gives a year from 0 to 399; the last term
    // matters only on the era's final day.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months run from March (0) to February (11); March to July have 153 days, as do August to
    // December. For 1970-01-01 dayOfYear is 306, so shifted is 1532 / 153 = 10, the day 306 - 306
    // + 1 = 1 and the month 10 - 9 = 1.
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    // January and February close the March-based year before, hence the added one: 369 + 4 * 400 +
    // 1 = 1970.
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

struct Split {
    // Kept apart because the other members hold the magnitude: half a second below zero has hours
    // 0, which could not carry a sign.
    bool negative = false;
    std::int64_t hours = 0;
    int minutes = 0;
    int seconds = 0;
    std::int64_t micros = 0; // below one second
};

Split split(std::int64_t micros) {
    Split s;
    s.negative = micros < 0;
    // The magnitude in unsigned arithmetic: the most negative value has no positive twin.
    std::uint64_t magnitude =
        s.negative ? std::uint64_t(0) - static_cast<std::uint64_t>(micros) : std::uint64_t(micros);
    s.micros = static_cast<std::int64_t>(magnitude % kMicrosPerSecond);
    magnitude /= kMicrosPerSecond;
    s.seconds = static_cast<int>(magnitude % 60);
    s.minutes = static_cast<int>(magnitude / 60 % 60);
    s.hours = static_cast<std::int64_t>(magnitude / 3600);
    return s;
}

} // namespace

void clockText(std::int64_t wallMicros, std::int64_t utcOffsetSeconds, std::string &out) {
    const std::int64_t local = wallMicros + utcOffsetSeconds * kMicrosPerSecond;
    // Both divisions round down, so the result stays within 0 to 86399: a local time of -1
    // microsecond gives -1 + 86400 = 86399, shown as 23:59:59.
    const std::int64_t secondOfDay =
        floorDiv(local, kMicrosPerSecond) -
        floorDiv(local, kMicrosPerSecond * kSecondsPerDay) * kSecondsPerDay;
    const std::int64_t millis =
        (local - floorDiv(local, kMicrosPerSecond) * kMicrosPerSecond) / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(secondOfDay / 3600),
                  static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60),
                  static_cast<int>(millis));
    out.assign(text);
}

void elapsedText(std::int64_t micros, std::string &out) {
    const Split s = split(micros);
    char text[40];
    // The milliseconds are cut, not rounded, and the sign survives the cut: -400 microseconds
    // reads "-0:00:00.000".
    std::snprintf(text, sizeof text, "%s%lld:%02d:%02d.%03d", s.negative ? "-" : "+",
                  static_cast<long long>(s.hours), s.minutes, s.seconds,
                  static_cast<int>(s.micros / 1000));
    out.assign(text);
    if (out.size() < static_cast<std::size_t>(kElapsedColumns)) {
        out.insert(0, static_cast<std::size_t>(kElapsedColumns) - out.size(), ' ');
    }
}

std::string absoluteTimeText(std::int64_t originWallMicros, std::int64_t micros,
                             std::int32_t utcOffsetSeconds) {
    // Seconds and microseconds apart: each quotient is below 2^44, so their sum cannot overflow.
    std::int64_t seconds = floorDiv(originWallMicros, kMicrosPerSecond) +
                           floorDiv(micros, kMicrosPerSecond) + utcOffsetSeconds;
    std::int64_t fraction = originWallMicros -
                            floorDiv(originWallMicros, kMicrosPerSecond) * kMicrosPerSecond +
                            (micros - floorDiv(micros, kMicrosPerSecond) * kMicrosPerSecond);
    // Each remainder is at most 999999, so one carry is enough: 700000 + 600000 becomes 300000 and
    // one more second.
    if (fraction >= kMicrosPerSecond) {
        fraction -= kMicrosPerSecond;
        ++seconds;
    }
    const std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    const std::int64_t ofDay = seconds - days * kSecondsPerDay;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    char text[96]; // room for any 64-bit year, so that the compiler can see nothing is cut
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02lld:%02lld:%02lld.%06lld",
                  static_cast<long long>(year), month, day, static_cast<long long>(ofDay / 3600),
                  static_cast<long long>(ofDay / 60 % 60), static_cast<long long>(ofDay % 60),
                  static_cast<long long>(fraction));
    return text;
}

std::string absoluteTimeText(std::int64_t wallMicros, std::int64_t utcOffsetSeconds) {
    // An offset beyond a week either way is no time zone's; kept in range it cannot overflow.
    const auto offset = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(utcOffsetSeconds, -7 * 24 * 3600, 7 * 24 * 3600));
    // The wall time goes in as the origin with no elapsed time, so both overloads share one
    // calculation.
    return absoluteTimeText(wallMicros, 0, offset);
}

std::string relativeTimeText(std::int64_t micros) {
    const Split s = split(micros);
    char text[64];
    std::snprintf(text, sizeof text, "%c%02lld:%02d:%02d.%06lld", s.negative ? '-' : '+',
                  static_cast<long long>(s.hours), s.minutes, s.seconds,
                  static_cast<long long>(s.micros));
    return text;
}

std::string elapsedTextMicros(std::int64_t micros) {
    const Split s = split(micros);
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld:%02d:%02d.%06lld", s.negative ? "-" : "+",
                  static_cast<long long>(s.hours), s.minutes, s.seconds,
                  static_cast<long long>(s.micros));
    return text;
}

std::string durationText(std::int64_t micros) {
    char text[48];
    micros = micros < 0 ? 0 : micros; // the stamps' times never go back
    if (micros < 1000) {
        std::snprintf(text, sizeof text, "%lld \xC2\xB5s", static_cast<long long>(micros));
    } else if (micros < kMicrosPerSecond) {
        // Quotient and padded remainder avoid rounding up into the next unit: 999999 stays
        // "999.999 ms".
        std::snprintf(text, sizeof text, "%lld.%03lld ms", static_cast<long long>(micros / 1000),
                      static_cast<long long>(micros % 1000));
    } else if (micros < 60 * kMicrosPerSecond) {
        std::snprintf(text, sizeof text, "%lld.%06lld s",
                      static_cast<long long>(micros / kMicrosPerSecond),
                      static_cast<long long>(micros % kMicrosPerSecond));
    } else {
        // The value is positive here, so the first character is the plus sign, which a duration
        // drops.
        return elapsedTextMicros(micros).substr(1);
    }
    return text;
}

} // namespace vexlor
