/*
 * Converts framing rules between their text form and FrameRule, and works out how long a line must
 * be quiet for a gap rule to cut a frame. parseFrameRule lower-cases and trims the text, settles
 * the fixed words itself and hands the value after "=" to a parser for that rule. Each parser
 * returns either a rule or, through refused, a message that quotes the text as the user typed it.
 * frameRuleText goes the other way, and gapThresholdMicros joins a rule with the line's timing.
 */
#include "framing/frame_rule.h"

#include "capture/log_limits.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vexlor {
namespace {

constexpr double kLongestGapMillis = 3'600'000; // an hour
constexpr double kLongestGapChars = 1'000'000;

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char above 127 can be.
    for (char &c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

FrameRuleParse refused(std::string_view text, const std::string &why) {
    return {std::nullopt,
            "'" + std::string(text) + "' " + why + "; a rule is one of " + kFrameRuleForms};
}

// A positive finite decimal number that is the whole of text, or none.
std::optional<double> positiveNumber(const std::string &text) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) {
        return std::nullopt; // no sign, no "inf", no "nan", no hex float
    }
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it can't use, so an end short of the text means trailing
    // junk, as in "5x". Overflow yields infinity and "0" yields zero; both are refused here.
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// Knows lower-case letters only, because parseFrameRule has already lower-cased the text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

FrameRuleParse parseGap(std::string_view original, const std::string &value) {
    const bool chars = value.ends_with("chars");
    const bool millis = value.ends_with("ms");
    if (!chars && !millis) {
        return refused(original, "needs a unit: gap=Nms or gap=Nchars");
    }
    // Cuts off the unit, 5 characters for "chars" or 2 for "ms". Trimming again allows a space
    // before it, so "5 ms" leaves "5".
    const std::string number = trimmed(value.substr(0, value.size() - (chars ? 5 : 2)));
    const std::optional<double> gap = positiveNumber(number);
    if (!gap) {
        return refused(original, "needs a gap greater than 0");
    }
    if (*gap > (chars ? kLongestGapChars : kLongestGapMillis)) {
        return refused(original,
                       chars ? "is longer than a million characters" : "is longer than an hour");
    }
    FrameRule rule;
    rule.kind = chars ? FrameRuleKind::GapChars : FrameRuleKind::GapMillis;
    rule.gap = *gap;
    return {rule, {}};
}

FrameRuleParse parseDelimiter(std::string_view original, const std::string &value) {
    std::vector<std::uint8_t> bytes;
    // The first digit of a pair waits here; -1 means none is waiting. For "0d 0a", 0 waits, then d
    // completes 0 << 4 | 13 = 13, and the next pair gives 10. Blanks may stand between pairs but
    // not inside one.
    int high = -1;
    for (const char c : value) {
        if (c == ' ' || c == '\t') {
            if (high >= 0) {
                return refused(original, "needs hex digits in pairs");
            }
            continue;
        }
        const int digit = hexDigit(c);
        if (digit < 0) {
            return refused(original, "needs hex bytes, e.g. delim=0A or delim=0D0A");
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    // An odd number of digits, as in "0d0", leaves one waiting.
    if (high >= 0) {
        return refused(original, "needs hex digits in pairs");
    }
    // Keeps the delimiter non-empty, which FrameIndex needs since it reads delimiter.back().
    if (bytes.empty()) {
        return refused(original, "needs at least one hex byte, e.g. delim=0A");
    }
    if (bytes.size() > kMaxDelimiterBytes) {
        return refused(original, "has more than 16 delimiter bytes");
    }
    FrameRule rule;
    rule.kind = FrameRuleKind::Delimiter;
    rule.delimiter = std::move(bytes);
    return {rule, {}};
}

FrameRuleParse parseLength(std::string_view original, const std::string &value) {
    const bool digits =
        !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    // Ten digits always fit a long long, so atoll can't overflow. Leading zeros count too: eleven
    // digits are refused even when the value is small.
    const long long length = digits && value.size() <= 10 ? std::atoll(value.c_str()) : -1;
    // A log entry takes two bytes, so the limit is the number of entries in the largest log. A
    // length above 0 also matters to FrameIndex, whose loop advances by the room left in a frame.
    if (length <= 0 || length > kMaxLogSize / 2) {
        return refused(original, "needs a whole number of bytes greater than 0");
    }
    FrameRule rule;
    rule.kind = FrameRuleKind::Length;
    rule.length = static_cast<std::int32_t>(length);
    return {rule, {}};
}

std::string numberText(double value) {
    char text[32];
    // Ten significant digits keep an hour as "3600000", where the default six would give
    // "3.6e+06"; 3.5 stays "3.5".
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

} // namespace

FrameRuleParse parseFrameRule(std::string_view text) {
    const std::string word = lower(trimmed(text));
    if (word == "chunk") {
        return {FrameRule{}, {}};
    }
    if (word == "modbus") {
        FrameRule rule;
        rule.kind = FrameRuleKind::GapChars;
        rule.gap = kModbusGapChars;
        // The rule behaves as any other gap in characters; the flag lets frameRuleText give back
        // "modbus" instead of the number.
        rule.modbus = true;
        return {rule, {}};
    }
    // Both sides of the first "=" are trimmed, so "gap = 5 ms" gives the name "gap" and the value
    // "5 ms".
    const auto equals = word.find('=');
    if (equals == std::string::npos) {
        return refused(text, "is not a framing rule");
    }
    const std::string name = trimmed(std::string_view(word).substr(0, equals));
    const std::string value = trimmed(std::string_view(word).substr(equals + 1));
    if (name == "gap") {
        return parseGap(text, value);
    }
    if (name == "delim") {
        return parseDelimiter(text, value);
    }
    if (name == "length") {
        return parseLength(text, value);
    }
    return refused(text, "is not a framing rule");
}

// Writes the form that parseFrameRule reads. Delimiter bytes come out as upper-case pairs without
// blanks, so 13 and 10 become "delim=0D0A".
std::string frameRuleText(const FrameRule &rule) {
    switch (rule.kind) {
    case FrameRuleKind::Chunk:
        return "chunk";
    case FrameRuleKind::GapMillis:
        return "gap=" + numberText(rule.gap) + "ms";
    case FrameRuleKind::GapChars:
        return rule.modbus ? "modbus" : "gap=" + numberText(rule.gap) + "chars";
    case FrameRuleKind::Delimiter: {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string text = "delim=";
        for (const std::uint8_t byte : rule.delimiter) {
            text += kDigits[byte >> 4];
            text += kDigits[byte & 0x0F];
        }
        return text;
    }
    case FrameRuleKind::Length:
        return "length=" + std::to_string(rule.length);
    }
    return "chunk";
}

// Counts the bits one character takes on the wire, start bit included: 8 data bits, no parity and
// 1 stop bit make 10, and parity adds one. A baud rate of 0 becomes 1, since a character's time is
// its bits divided by the rate.
LineTiming lineTimingOf(std::uint32_t baudRate, int dataBits, Parity parity, int stopBits) {
    return LineTiming{baudRate > 0 ? baudRate : 1,
                      1 + dataBits + (parity == Parity::None ? 0 : 1) + stopBits};
}

// Chunk, delimiter and length rules have no threshold. For gaps, subtracting 1e-6 before rounding
// up stops floating-point noise from turning 5000.0000000001 into 5001. The minimum of 1 matters
// for tiny gaps: a threshold of 0 would let chunks with no quiet time between them end a frame.
std::optional<std::int64_t> gapThresholdMicros(const FrameRule &rule, const LineTiming &timing) {
    double micros = 0;
    if (rule.kind == FrameRuleKind::GapMillis) {
        micros = rule.gap * 1000.0;
    } else if (rule.kind == FrameRuleKind::GapChars) {
        micros = rule.gap * timing.charMicros();
    } else {
        return std::nullopt;
    }
    // A hair below a whole microsecond is that microsecond (3.5 chars at 9600 baud is
    // 3645.83 us: the line must be quiet 3646 us).
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(micros - 1e-6)));
}

} // namespace vexlor
