/*
 * Expands date and time patterns for given civil times and reduces the results to 8-bit bytes.
 * exportDateTimeNow() reads the clock, formatExportDateTime() sends the short date and the long
 * time through formatDateTime(), and eightBitFromUtf8() converts each finished text. Formatting
 * stays in UTF-8, so names, digits and literal text can be joined freely and are narrowed once at
 * the end. Nothing is kept between calls; the settings arrive in DateTimeFormats.
 */
#include "sessionfile/export_date_time.h"

#include <chrono>
#include <cstddef>

namespace vexlor {

namespace {

void appendUtf8(std::string &out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// value with at least width digits, in the locale's digits.
std::string number(int value, int width, char32_t zero) {
    std::string plain = std::to_string(value);
    if (plain.size() < static_cast<std::size_t>(width)) {
        plain.insert(0, static_cast<std::size_t>(width) - plain.size(), '0');
    }
    if (zero == U'0') {
        return plain;
    }
    std::string out;
    for (const char c : plain) {
        // The locale's ten digits are taken as consecutive code points, so the digit's value is
        // added to the zero: 7 with zero U+0660 becomes U+0667, the bytes D9 A7.
        appendUtf8(out, zero + static_cast<char32_t>(c - '0'));
    }
    return out;
}

// Index into dayNames and dayShortNames, 0 for Monday to 6 for Sunday. iso_encoding() counts from
// 1 to 7, hence the minus one: 1970-01-01, a Thursday, gives 4 and so 3.
int mondayFirstWeekday(const CivilTime &at) {
    using namespace std::chrono;
    const year_month_day date{year{at.year}, month{static_cast<unsigned>(at.month)},
                              day{static_cast<unsigned>(at.day)}};
    return static_cast<int>(weekday{sys_days{date}}.iso_encoding()) - 1;
}

std::string lowered(std::string text) {
    for (char &c : text) {
        // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters stay whole.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

std::string formatDateTime(const std::string &pattern, const CivilTime &at,
                           const DateTimeFormats &f) {
    std::string out;
    const std::size_t n = pattern.size();
    std::size_t i = 0;
    // An empty name falls back to the number, which both callers below pad to two digits: with no
    // name for March, MMMM gives 03.
    auto nameOr = [&f](const std::string &name, int value, int width) {
        return name.empty() ? number(value, width, f.zeroDigit) : name;
    };
    // Midnight and noon both show as 12: hours 0 and 12 give 12, while 13 gives 1.
    const int hour12 = at.hour % 12 == 0 ? 12 : at.hour % 12;
    const std::string &dayHalf = at.hour < 12 ? f.am : f.pm;
    while (i < n) {
        const char c = pattern[i];
        if (c == '\'') {
            // Quoted text up to the closing quote; '' is a quote, inside or outside.
            if (i + 1 < n && pattern[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            // Past the opening quote, letters are copied as text and not read as fields:
            // 'o''clock' gives o'clock. Without a closing quote, the rest of the pattern is text.
            ++i;
            while (i < n) {
                if (pattern[i] == '\'') {
                    if (i + 1 < n && pattern[i + 1] == '\'') {
                        out += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += pattern[i++];
            }
            continue;
        }
        // A field is the whole run of one letter, since its length chooses the form: on the 4th, d
        // gives 4 and dd gives 04.
        std::size_t run = 1;
        while (i + run < n && pattern[i + run] == c) {
            ++run;
        }
        const int count = static_cast<int>(run);
        switch (c) {
        case 'd':
            if (count <= 2) {
                out += number(at.day, count, f.zeroDigit);
            } else {
                const auto wd = static_cast<std::size_t>(mondayFirstWeekday(at));
                out += nameOr(count == 3 ? f.dayShortNames[wd] : f.dayNames[wd], at.day, 2);
            }
            break;
        case 'M':
            if (count <= 2) {
                out += number(at.month, count, f.zeroDigit);
            } else {
                const auto m = static_cast<std::size_t>(at.month - 1);
                out += nameOr(count == 3 ? f.monthShortNames[m] : f.monthNames[m], at.month, 2);
            }
            break;
        case 'y':
            out += count >= 3 ? number(at.year, 4, f.zeroDigit)
                              : number(at.year % 100, 2, f.zeroDigit);
            break;
        case 'h':
            out += number(hour12, count >= 2 ? 2 : 1, f.zeroDigit);
            break;
        case 'H':
            out += number(at.hour, count >= 2 ? 2 : 1, f.zeroDigit);
            break;
        case 'm':
            out += number(at.minute, count >= 2 ? 2 : 1, f.zeroDigit);
            break;
        case 's':
            out += number(at.second, count >= 2 ? 2 : 1, f.zeroDigit);
            break;
        case 't':
            out += f.timeZone;
            break;
        case 'A':
        case 'a':
            // AP/ap (one unit) and A/a alike: the day-half text.
            if (i + 1 < n && pattern[i + 1] == (c == 'A' ? 'P' : 'p')) {
                out += c == 'A' ? dayHalf : lowered(dayHalf);
                // The pair is two different letters, so run is 1 here; adding that at the end of
                // the loop would leave the P to be printed as text.
                i += 2;
                continue;
            }
            for (int k = 0; k < count; ++k) {
                out += c == 'A' ? dayHalf : lowered(dayHalf);
            }
            break;
        default:
            out.append(run, c);
            break;
        }
        i += run;
    }
    return out;
}

// Decodes one sequence at a time and keeps its code point if it fits a byte. C3 A9 leaves the bits
// 0x03 and 0x29, joined to 0xE9, one byte; E2 82 AC gives 0x20AC, which becomes '?'.
std::string eightBitFromUtf8(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // Checking the length against the end first keeps the loop below from reading past a
        // sequence cut short. A byte that cannot start a sequence has length 0 and fails here too.
        bool valid = length > 0 && i + length <= text.size();
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Only one byte is passed over, so a valid sequence starting at the very next byte is
        // still decoded.
        if (!valid) {
            out += text[i++]; // not UTF-8: the byte as it is
            continue;
        }
        out += code <= 0xFF ? static_cast<char>(code) : '?';
        i += length;
    }
    return out;
}

ExportDateTime formatExportDateTime(const CivilTime &date, const CivilTime &time,
                                    const DateTimeFormats &formats) {
    return {eightBitFromUtf8(formatDateTime(formats.shortDate, date, formats)),
            eightBitFromUtf8(formatDateTime(formats.longTime, time, formats))};
}

ExportDateTime exportDateTimeNow(const DateTimeFormats &formats) {
    const CivilTime date = localTimeNow();
    const CivilTime time = localTimeNow();
    return formatExportDateTime(date, time, formats);
}

} // namespace vexlor
