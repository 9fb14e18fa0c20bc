// The system's date and time formats on POSIX: the C library's LC_TIME locale, whose strftime
// patterns (nl_langinfo D_FMT and T_FMT) are translated into the export's pattern language.

#include "sessionfile/export_date_time.h"

#include <clocale>
#include <ctime>
#include <langinfo.h>

namespace vexlor {

namespace {

std::string quoted(const std::string &literal) {
    std::string out = "'";
    for (const char c : literal) {
        // A quote inside the text is doubled so that it does not close the text: o'clock becomes
        // 'o''clock'.
        out += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return out + "'";
}

// strftime conversions as patterns; depth stops a locale whose %r names itself.
std::string patternOf(const std::string &format, int depth = 0) {
    std::string out;
    // Plain characters gather here until a conversion or the end flushes them as one quoted text;
    // unquoted, letters such as d or m would be read as fields. The format "%d de %B" becomes dd'
    // de 'MMMM.
    std::string literal;
    auto flush = [&] {
        if (!literal.empty()) {
            out += quoted(literal);
            literal.clear();
        }
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '%' at the very end has no conversion letter after it and is kept as text.
        if (format[i] != '%' || i + 1 == format.size()) {
            literal += format[i];
            continue;
        }
        char c = format[++i];
        // The alternative-era and alternative-digit forms (%Ex, %Od) as their plain ones.
        if ((c == 'E' || c == 'O') && i + 1 < format.size()) {
            c = format[++i];
        }
        std::string piece;
        switch (c) {
        case 'd':
            piece = "dd";
            break;
        case 'e':
            piece = "d";
            break;
        case 'm':
            piece = "MM";
            break;
        case 'y':
            piece = "yy";
            break;
        case 'Y':
            piece = "yyyy";
            break;
        case 'b':
        case 'h':
            piece = "MMM";
            break;
        case 'B':
            piece = "MMMM";
            break;
        case 'a':
            piece = "ddd";
            break;
        case 'A':
            piece = "dddd";
            break;
        case 'H':
            piece = "HH";
            break;
        case 'k':
            piece = "H";
            break;
        case 'I':
            piece = "hh";
            break;
        case 'l':
            piece = "h";
            break;
        case 'M':
            piece = "mm";
            break;
        case 'S':
            piece = "ss";
            break;
        case 'p':
            piece = "AP";
            break;
        case 'P':
            piece = "ap";
            break;
        case 'Z':
            piece = "t";
            break;
        case 'T':
            piece = "HH:mm:ss";
            break;
        case 'R':
            piece = "HH:mm";
            break;
        case 'D':
            piece = "MM/dd/yy";
            break;
        case 'F':
            piece = "yyyy-MM-dd";
            break;
        case 'r':
            if (depth < 2) {
                // The result is already a pattern, with its own text quoted, so it goes to piece
                // and not to literal. Calls run at depths 0, 1 and 2; a %r met at depth 2 adds
                // nothing.
                piece = patternOf(::nl_langinfo(T_FMT_AMPM), depth + 1);
            }
            break;
        case 'n':
            literal += '\n';
            // These cases skip the flush below, so the character joins the text around it in one
            // quoted piece.
            continue;
        case 't':
            literal += '\t';
            continue;
        case '%':
            literal += '%';
            continue;
        default:
            // A conversion with no counterpart in the pattern language stays visible as text: %j
            // gives %j.
            literal += std::string("%") + c;
            continue;
        }
        // The text gathered so far stands before this conversion, so it must be written first.
        flush();
        out += piece;
    }
    flush();
    return out;
}

} // namespace

CivilTime localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, while CivilTime holds the full year and months 1
    // to 12: 124 and 6 become 2024 and 7.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::int32_t utcOffsetSecondsAt(std::int64_t wallMicros) {
    const auto at = static_cast<std::time_t>(wallMicros / 1'000'000);
    std::tm local{};
    // A time the C library cannot break down, such as one whose year does not fit, counts as UTC.
    if (::localtime_r(&at, &local) == nullptr) {
        return 0;
    }
    // tm_gmtoff is the offset in force at that instant, with daylight saving time in it: two hours
    // ahead of UTC gives 7200.
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

DateTimeFormats userDateTimeFormats() {
    // Must come before the nl_langinfo() calls, which answer from the current locale. If the
    // locale cannot be set, the current one stays and supplies the formats.
    std::setlocale(LC_TIME, "");
    // zeroDigit is not set below and keeps its default, so these formats give ASCII digits.
    DateTimeFormats f;
    f.shortDate = patternOf(::nl_langinfo(D_FMT));
    f.longTime = patternOf(::nl_langinfo(T_FMT));
    f.am = ::nl_langinfo(AM_STR);
    f.pm = ::nl_langinfo(PM_STR);
    for (int m = 0; m < 12; ++m) {
        // Relies on the month items having consecutive values from MON_1. The text is copied into
        // a std::string at once, since a later nl_langinfo() call may overwrite it.
        f.monthNames[static_cast<std::size_t>(m)] = ::nl_langinfo(static_cast<nl_item>(MON_1 + m));
        f.monthShortNames[static_cast<std::size_t>(m)] =
            ::nl_langinfo(static_cast<nl_item>(ABMON_1 + m));
    }
    for (int d = 0; d < 7; ++d) {
        // DAY_1 is Sunday; the names here start on Monday.
        const int sundayFirst = (d + 1) % 7;
        // The shifted index turns d = 0 into 1, Monday, and d = 6 into 0, Sunday, matching
        // mondayFirstWeekday().
        f.dayNames[static_cast<std::size_t>(d)] =
            ::nl_langinfo(static_cast<nl_item>(DAY_1 + sundayFirst));
        f.dayShortNames[static_cast<std::size_t>(d)] =
            ::nl_langinfo(static_cast<nl_item>(ABDAY_1 + sundayFirst));
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char zone[64];
    // strftime() returns the number of characters written, or 0 if they do not fit, when the
    // buffer must not be read; assigning by that count covers both.
    f.timeZone.assign(zone, std::strftime(zone, sizeof zone, "%Z", &local));
    return f;
}

} // namespace vexlor
