// The system's date and time formats on Windows: the user's locale's short date and time
// patterns (GetLocaleInfoEx), whose language is nearly the export's own: only the day-half marks
// (t, tt) and a one-letter year differ.

#include "sessionfile/export_date_time.h"

#include <windows.h>

#include <ctime>
#include <string>

namespace vexlor {

namespace {

std::string localeText(LCTYPE type) {
    wchar_t wide[128];
    const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, wide, 128);
    if (n <= 1) {
        return {};
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, n - 1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, n - 1, text.data(), bytes, nullptr, nullptr);
    return text;
}

// t and tt (the day-half mark) become AP; a lone y (two-digit year) becomes yy. Quoted text is
// kept as it is.
std::string patternOf(const std::string &windows) {
    std::string out;
    bool inQuote = false;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const char c = windows[i];
        if (c == '\'') {
            inQuote = !inQuote;
            out += c;
            continue;
        }
        if (inQuote) {
            out += c;
            continue;
        }
        std::size_t run = 1;
        while (i + run < windows.size() && windows[i + run] == c) {
            ++run;
        }
        if (c == 't') {
            out += "AP";
        } else if (c == 'y' && run == 1) {
            out += "yy";
        } else {
            out.append(run, c);
        }
        i += run - 1;
    }
    return out;
}

} // namespace

CivilTime localTimeNow() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::int32_t utcOffsetSecondsAt(std::int64_t wallMicros) {
    // The local calendar time of that instant read back as if it were UTC: the difference is
    // the offset in force then.
    const __time64_t at = wallMicros / 1'000'000;
    std::tm local{};
    if (_localtime64_s(&local, &at) != 0) {
        return 0;
    }
    const __time64_t asUtc = _mkgmtime64(&local);
    return asUtc == -1 ? 0 : static_cast<std::int32_t>(asUtc - at);
}

DateTimeFormats userDateTimeFormats() {
    DateTimeFormats f;
    f.shortDate = patternOf(localeText(LOCALE_SSHORTDATE));
    f.longTime = patternOf(localeText(LOCALE_STIMEFORMAT));
    f.am = localeText(LOCALE_S1159);
    f.pm = localeText(LOCALE_S2359);
    for (LCTYPE m = 0; m < 12; ++m) {
        f.monthNames[m] = localeText(LOCALE_SMONTHNAME1 + m);
        f.monthShortNames[m] = localeText(LOCALE_SABBREVMONTHNAME1 + m);
    }
    for (LCTYPE d = 0; d < 7; ++d) { // LOCALE_SDAYNAME1 is Monday
        f.dayNames[d] = localeText(LOCALE_SDAYNAME1 + d);
        f.dayShortNames[d] = localeText(LOCALE_SABBREVDAYNAME1 + d);
    }
    TIME_ZONE_INFORMATION zone{};
    const DWORD which = GetTimeZoneInformation(&zone);
    const wchar_t *name = which == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightName : zone.StandardName;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (bytes > 1) {
        f.timeZone.resize(static_cast<std::size_t>(bytes - 1));
        WideCharToMultiByte(CP_UTF8, 0, name, -1, f.timeZone.data(), bytes, nullptr, nullptr);
    }
    return f;
}

} // namespace vexlor
