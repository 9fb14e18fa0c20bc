#include "framing/frame_rule.h"

#include "convert/number_convert.h"

#include "capture/log_limits.h"

#include <algorithm>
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
    int high = -1;
    for (const char c : value) {
        if (c == ' ' || c == '\t') {
            if (high >= 0) {
                return refused(original, "needs hex digits in pairs");
            }
            continue;
        }
        const int digit = hexDigitValue(c);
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
    if (high >= 0) {
        return refused(original, "needs hex digits in pairs");
    }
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

// A whole number in [low, high] that is the whole of text (a leading '-' allowed when low < 0).
std::optional<long long> wholeNumber(const std::string &text, long long low, long long high) {
    const std::size_t digitsFrom = !text.empty() && text[0] == '-' && low < 0 ? 1 : 0;
    if (text.size() <= digitsFrom || text.size() > digitsFrom + 9 ||
        text.find_first_not_of("0123456789", digitsFrom) != std::string::npos) {
        return std::nullopt;
    }
    const long long value = std::atoll(text.c_str());
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> splitAt(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(trimmed(std::string_view(text).substr(from, at - from)));
        if (at == std::string::npos) {
            return parts;
        }
        from = at + 1;
    }
}

constexpr const char *kFieldForm =
    "field=OFFSET:SIZE:be|le:frame|after|payload[:adjust=N][:tail=N][:max=N][:start=HEX]";

FrameRuleParse parseField(std::string_view original, const std::string &value) {
    const std::vector<std::string> parts = splitAt(value, ':');
    const auto wrong = [&](const std::string &why) {
        return refused(original, why + " (" + kFieldForm + ")");
    };
    if (parts.size() < 4) {
        return wrong("needs the field's offset, size, order and what it counts");
    }
    LengthFieldRule field;
    const auto offset = wholeNumber(parts[0], 0, 65535);
    const auto size = wholeNumber(parts[1], 1, 4);
    if (!offset) {
        return wrong("needs an offset from 0 to 65535");
    }
    if (!size || *size == 3) {
        return wrong("needs a size of 1, 2 or 4 bytes");
    }
    field.offset = static_cast<std::int32_t>(*offset);
    field.size = static_cast<std::int32_t>(*size);
    if (parts[2] != "be" && parts[2] != "le") {
        return wrong("needs the order be or le");
    }
    field.bigEndian = parts[2] == "be";
    if (parts[3] == "frame") {
        field.counts = FieldCounts::Frame;
    } else if (parts[3] == "after") {
        field.counts = FieldCounts::AfterField;
    } else if (parts[3] == "payload") {
        field.counts = FieldCounts::Payload;
    } else {
        return wrong("needs frame, after or payload for what the field counts");
    }
    for (std::size_t i = 4; i < parts.size(); ++i) {
        const std::size_t equals = parts[i].find('=');
        const std::string key = parts[i].substr(0, equals);
        const std::string given = equals == std::string::npos ? "" : parts[i].substr(equals + 1);
        if (key == "adjust") {
            const auto adjust = wholeNumber(given, -65536, 65536);
            if (!adjust) {
                return wrong("needs an adjust from -65536 to 65536");
            }
            field.adjust = *adjust;
        } else if (key == "tail") {
            const auto tail = wholeNumber(given, 0, 65536);
            if (!tail) {
                return wrong("needs a tail from 0 to 65536");
            }
            field.tail = static_cast<std::int32_t>(*tail);
        } else if (key == "max") {
            const auto max = wholeNumber(given, 1, 65536);
            if (!max) {
                return wrong("needs a max from 1 to 65536");
            }
            field.maxLength = static_cast<std::int32_t>(*max);
        } else if (key == "start") {
            const FrameRuleParse bytes = parseDelimiter(original, given);
            if (!bytes.rule) {
                return wrong("needs the start bytes in hex, at most 16");
            }
            field.start = bytes.rule->delimiter;
        } else {
            return wrong("has an unknown part '" + parts[i] + "'");
        }
    }
    FrameRule rule;
    rule.kind = FrameRuleKind::LengthField;
    rule.field = std::move(field);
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
        rule.modbus = true;
        return {rule, {}};
    }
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
    if (name == "field") {
        return parseField(text, value);
    }
    return refused(text, "is not a framing rule");
}

std::int64_t LengthFieldRule::frameLength(std::uint32_t value) const {
    std::int64_t length = static_cast<std::int64_t>(value) + adjust;
    if (counts != FieldCounts::Frame) {
        length += offset + size;
    }
    if (counts == FieldCounts::Payload) {
        length += tail;
    }
    return length;
}

std::int32_t LengthFieldRule::headerLength() const {
    return std::max(offset + size, static_cast<std::int32_t>(start.size()));
}

namespace {
std::string hexText(const std::vector<std::uint8_t> &bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}
} // namespace

std::string frameRuleText(const FrameRule &rule) {
    switch (rule.kind) {
    case FrameRuleKind::LengthField: {
        const LengthFieldRule &f = rule.field;
        std::string text = "field=" + std::to_string(f.offset) + ':' + std::to_string(f.size) +
                           (f.bigEndian ? ":be:" : ":le:");
        text += f.counts == FieldCounts::Frame        ? "frame"
                : f.counts == FieldCounts::AfterField ? "after"
                                                      : "payload";
        if (f.adjust != 0) {
            text += ":adjust=" + std::to_string(f.adjust);
        }
        if (f.tail != 0) {
            text += ":tail=" + std::to_string(f.tail);
        }
        text += ":max=" + std::to_string(f.maxLength);
        if (!f.start.empty()) {
            text += ":start=" + hexText(f.start);
        }
        return text;
    }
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
