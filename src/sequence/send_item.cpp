#include "sequence/send_item.h"

#include "convert/number_convert.h"

#include <array>

namespace vexlor {
namespace {

BytesResult fail(SequenceErrorKind kind, std::size_t position, std::string reason) {
    BytesResult result;
    result.error = {kind, position, std::move(reason)};
    return result;
}

BytesResult tooLong(std::size_t position) {
    return fail(SequenceErrorKind::TooLong, position,
                "more than " + std::to_string(kMaxItemBytes) + " bytes");
}

} // namespace

BytesResult parseEscapedText(std::string_view text) {
    BytesResult result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (result.bytes.size() >= kMaxItemBytes) {
            return tooLong(i);
        }
        const char c = text[i];
        if (c != '\\') {
            result.bytes.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        if (i + 1 >= text.size()) {
            return fail(SequenceErrorKind::UnknownEscape, i,
                        "a backslash ends the text (write \\\\ for a backslash)");
        }
        const char e = text[i + 1];
        switch (e) {
        case 'r':
            result.bytes.push_back('\r');
            break;
        case 'n':
            result.bytes.push_back('\n');
            break;
        case 't':
            result.bytes.push_back('\t');
            break;
        case '\\':
            result.bytes.push_back('\\');
            break;
        case 'x': {
            const int high = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
            const int low = i + 3 < text.size() ? hexDigitValue(text[i + 3]) : -1;
            if (high < 0 || low < 0) {
                return fail(SequenceErrorKind::OddHexDigits, i,
                            "\\x must be followed by two hex digits");
            }
            result.bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
            i += 2;
            break;
        }
        default:
            return fail(SequenceErrorKind::UnknownEscape, i,
                        std::string("unknown escape \\") + e + " (known: \\r \\n \\t \\xNN \\\\)");
        }
        ++i;
    }
    return result;
}

BytesResult parseHexText(std::string_view text) {
    BytesResult result;
    int high = -1;
    std::size_t highAt = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            if (high >= 0) {
                return fail(SequenceErrorKind::OddHexDigits, highAt, "a hex byte needs two digits");
            }
            continue;
        }
        const int value = hexDigitValue(c);
        if (value < 0) {
            return fail(SequenceErrorKind::BadHexDigit, i,
                        std::string("'") + c + "' is not a hex digit");
        }
        if (high < 0) {
            high = value;
            highAt = i;
            continue;
        }
        if (result.bytes.size() >= kMaxItemBytes) {
            return tooLong(highAt);
        }
        result.bytes.push_back(static_cast<std::uint8_t>(high * 16 + value));
        high = -1;
    }
    if (high >= 0) {
        return fail(SequenceErrorKind::OddHexDigits, highAt, "a hex byte needs two digits");
    }
    return result;
}

BytesResult parseBody(BodyFormat format, std::string_view text) {
    return format == BodyFormat::Hex ? parseHexText(text) : parseEscapedText(text);
}

std::string escapeText(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        const bool atEnd = i == 0 || i + 1 == bytes.size();
        switch (b) {
        case '\r':
            text += "\\r";
            continue;
        case '\n':
            text += "\\n";
            continue;
        case '\t':
            text += "\\t";
            continue;
        case '\\':
            text += "\\\\";
            continue;
        default:
            break;
        }
        // Control bytes, bytes above ASCII, and what a sequence file line would cut or trim
        // (';', a space at either end) are written as \xNN.
        if (b < 0x20 || b >= 0x7F || b == ';' || (b == ' ' && atEnd)) {
            text += "\\x";
            text += digits[b >> 4];
            text += digits[b & 15];
        } else {
            text += static_cast<char>(b);
        }
    }
    return text;
}

std::string hexText(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string_view lineEndingBytes(LineEnding ending) {
    switch (ending) {
    case LineEnding::None:
        return {};
    case LineEnding::Cr:
        return "\r";
    case LineEnding::Lf:
        return "\n";
    case LineEnding::CrLf:
        return "\r\n";
    }
    return {};
}

void appendChecksum(std::vector<std::uint8_t> &bytes, const ItemChecksum &checksum) {
    const std::uint32_t value = computeChecksum(checksum.kind, bytes);
    const std::size_t width = checksumWidth(checksum.kind);
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t shift = checksum.order == ChecksumOrder::LowFirst ? i : width - 1 - i;
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * shift)));
    }
}

BytesResult itemBytes(const SendItem &item) {
    if (item.repeat.everyMs == 0 && item.repeat.count != 0) {
        return fail(SequenceErrorKind::BadRepeat, 0, "a repeat needs an interval of at least 1 ms");
    }
    BytesResult result = parseBody(item.format, item.body);
    if (result.error.failed()) {
        return result;
    }
    if (item.checksum) {
        appendChecksum(result.bytes, *item.checksum);
    }
    const std::string_view ending = lineEndingBytes(item.ending);
    result.bytes.insert(result.bytes.end(), ending.begin(), ending.end());
    if (result.bytes.empty()) {
        return fail(SequenceErrorKind::Empty, 0, "the item sends no byte");
    }
    if (result.bytes.size() > kMaxItemBytes) {
        return tooLong(0);
    }
    return result;
}

namespace {

constexpr std::array<std::pair<LineEnding, std::string_view>, 4> kEndings{{
    {LineEnding::None, "none"},
    {LineEnding::Cr, "cr"},
    {LineEnding::Lf, "lf"},
    {LineEnding::CrLf, "crlf"},
}};
constexpr std::array<std::pair<ChecksumOrder, std::string_view>, 2> kOrders{{
    {ChecksumOrder::LowFirst, "low-first"},
    {ChecksumOrder::HighFirst, "high-first"},
}};

} // namespace

std::string_view lineEndingName(LineEnding ending) {
    for (const auto &[value, name] : kEndings) {
        if (value == ending) {
            return name;
        }
    }
    return "none";
}

std::optional<LineEnding> lineEndingFromName(std::string_view name) {
    for (const auto &[value, word] : kEndings) {
        if (word == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view checksumOrderName(ChecksumOrder order) {
    return order == ChecksumOrder::LowFirst ? kOrders[0].second : kOrders[1].second;
}

std::optional<ChecksumOrder> checksumOrderFromName(std::string_view name) {
    for (const auto &[value, word] : kOrders) {
        if (word == name) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace vexlor
