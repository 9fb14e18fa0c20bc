/*
 * Turns microsecond counts into text for people: a time of day, a signed elapsed time and a
 * duration with a fitting unit. The time of day relies on floor division so that it stays in range
 * before 1970, while the elapsed forms split off the sign and format the magnitude. Digits beyond
 * the precision shown are cut, not rounded.
 */
#include "monitor/time_text.h"

#include <cstdio>

namespace vexlor {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kSecondsPerDay = 86400;

// Floor division: times before 1970 and negative offsets still give the right day and time.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    // C++ division rounds toward zero, so a negative inexact quotient is one too high: -1 /
    // 1000000 gives 0, and the floor is -1.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The sign stands apart because the parts can't carry it: -500000 has zero hours, minutes and
// seconds. Minutes and seconds stay within 0 to 59; hours grow without wrapping into days.
struct Split {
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
    // Seconds since the epoch less those of the whole days before. For local = -1 that is -1 - (-1
    // * 86400) = 86399, and with 999 milliseconds the text is 23:59:59.999.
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
    std::snprintf(text, sizeof text, "%s%lld:%02d:%02d.%03d", s.negative ? "-" : "+",
                  static_cast<long long>(s.hours), s.minutes, s.seconds,
                  static_cast<int>(s.micros / 1000));
    out.assign(text);
    // Padded on the left so that the texts line up at the right; a longer one is kept whole.
    if (out.size() < static_cast<std::size_t>(kElapsedColumns)) {
        out.insert(0, static_cast<std::size_t>(kElapsedColumns) - out.size(), ' ');
    }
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
        // The remainder needs its leading zeros: 1005 gives "1.005 ms".
        std::snprintf(text, sizeof text, "%lld.%03lld ms", static_cast<long long>(micros / 1000),
                      static_cast<long long>(micros % 1000));
    } else if (micros < 60 * kMicrosPerSecond) {
        std::snprintf(text, sizeof text, "%lld.%06lld s",
                      static_cast<long long>(micros / kMicrosPerSecond),
                      static_cast<long long>(micros % kMicrosPerSecond));
    } else {
        // The value is at least a minute here, so the character dropped is the plus sign: 90500000
        // gives "0:01:30.500000".
        return elapsedTextMicros(micros).substr(1);
    }
    return text;
}

} // namespace vexlor
