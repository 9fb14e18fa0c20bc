/*
 * Reads frame formats from one-line texts, writes them back, finds frames of a format in a run of
 * bytes, and checks and describes single frames. parseUserFrameFile splits a file into lines for
 * parseUserFrame, which hands the parts to small parsers that fill a UserFrameFormat. The rest
 * works from that format: findUserFrame says where a frame lies, and UserFrameDecoder runs
 * layoutOf to locate its parts and test its checksum. Both get the length a frame announces from
 * announcedLength, so cutting and checking agree. Parsing bounds the numbers, and the index
 * arithmetic on frames relies on those bounds.
 */
#include "decode/user_frame.h"

#include "decode/field_text.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace vexlor {
namespace {

// Bounds max, and also the offsets and positions that parseLength and parsePosition accept, which
// keeps sums of them far from overflow.
constexpr std::size_t largestMaxLength = 65536;

// ---- the text form ----

std::string_view trim(std::string_view s) {
    // Carriage returns count as blanks so that files with CRLF line ends parse like those with LF.
    // The result is a view into the caller's text.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits at runs of blanks and tabs, so no empty word comes out. The words are views into s and
// must not outlive its text.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        const std::size_t begin = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            ++i;
        if (i > begin)
            out.push_back(s.substr(begin, i - begin));
    }
    return out;
}

// Succeeds only if the whole text is one number: "12x", an empty text and a value too large for 64
// bits all fail. from_chars reads a minus sign but not a plus sign, so a leading plus is dropped
// first.
bool parseInteger(std::string_view text, std::int64_t &value) {
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

// An empty text succeeds with no bytes, so "start=" means the same as no start part. On failure
// the bytes read so far stay in the vector; parseUserFrame then drops the whole format.
bool parseHexBytes(std::string_view text, std::vector<std::uint8_t> &bytes, std::string &error) {
    bytes.clear();
    for (const std::string_view w : words(text)) {
        unsigned value = 0;
        const auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), value, 16);
        // The size test is needed because from_chars would also accept "A" or "ABC". Two hex
        // digits give at most 255, so the cast below loses nothing.
        if (w.size() != 2 || ec != std::errc() || ptr != w.data() + w.size()) {
            error = "\"" + std::string(w) + "\" is not a byte in hex (two digits)";
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

std::string bytesText(const std::vector<std::uint8_t> &bytes) {
    return hexBytes(bytes, bytes.size());
}

// These words must stay the ones parseLength accepts, or a line written by formatUserFrame could
// not be read back.
std::string_view countsName(LengthCounts counts) {
    switch (counts) {
    case LengthCounts::Frame:
        return "frame";
    case LengthCounts::AfterField:
        return "after-field";
    case LengthCounts::Payload:
        return "payload";
    }
    return "frame";
}

// Reads key and value pairs in any order, except that big and little stand alone. Only "at" is
// required; a word left out keeps the default of LengthField, so "at 2" means one byte at index 2,
// counting the bytes after it, with no adjustment.
bool parseLength(std::string_view text, LengthField &field, std::string &error) {
    const std::vector<std::string_view> w = words(text);
    bool haveAt = false;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const std::string_view key = w[i];
        if (key == "big" || key == "little") {
            field.bigEndian = key == "big";
            continue;
        }
        if (i + 1 >= w.size()) {
            error = "length: \"" + std::string(key) + "\" needs a value";
            return false;
        }
        // Steps over the value too, so the loop's own increment lands on the next key.
        const std::string_view value = w[++i];
        std::int64_t number = 0;
        // Handled before the number is parsed, since this is the one key whose value is a word.
        if (key == "counts") {
            if (value == "frame")
                field.counts = LengthCounts::Frame;
            else if (value == "after-field")
                field.counts = LengthCounts::AfterField;
            else if (value == "payload")
                field.counts = LengthCounts::Payload;
            else {
                error = "length: counts is frame, after-field or payload, not \"" +
                        std::string(value) + "\"";
                return false;
            }
        } else if (!parseInteger(value, number)) {
            error = "length: \"" + std::string(value) + "\" is not a number";
            return false;
        } else if (key == "at") {
            if (number < 0 || number >= static_cast<std::int64_t>(largestMaxLength)) {
                error = "length: at must count from the frame's start (0 or more)";
                return false;
            }
            field.offset = static_cast<std::size_t>(number);
            haveAt = true;
        } else if (key == "size") {
            // readNumber collects the field in 32 bits, so four bytes is the most it can hold.
            if (number != 1 && number != 2 && number != 4) {
                error = "length: size is 1, 2 or 4 bytes";
                return false;
            }
            field.size = static_cast<std::size_t>(number);
        } else if (key == "adjust") {
            if (number < -65536 || number > 65536) {
                error = "length: adjust is between -65536 and 65536";
                return false;
            }
            field.adjust = number;
        } else {
            error = "length: unknown word \"" + std::string(key) + "\"";
            return false;
        }
    }
    if (!haveAt) {
        error = "length: where is the field? (at N)";
        return false;
    }
    return true;
}

// Accepts -65535 to 65535. Whether the position exists depends on the length of the actual frame,
// so that is left to resolve.
bool parsePosition(std::string_view text, std::int64_t &position) {
    return parseInteger(text, position) &&
           position > -static_cast<std::int64_t>(largestMaxLength) &&
           position < static_cast<std::int64_t>(largestMaxLength);
}

// The kind must come first; the other words follow in any order. Both "over" and "at" must be
// given, although FrameChecksum has defaults for them. Without big or little the checksum is read
// as little-endian, unlike a length field, which defaults to big-endian.
bool parseChecksum(std::string_view text, FrameChecksum &checksum, std::string &error) {
    const std::vector<std::string_view> w = words(text);
    if (w.empty()) {
        error = "checksum: which kind?";
        return false;
    }
    const std::optional<ChecksumKind> kind = checksumFromName(w[0]);
    if (!kind) {
        error = "checksum: unknown kind \"" + std::string(w[0]) +
                "\" (sum-8, xor-8, crc-8, crc-16/modbus, crc-16/ccitt-false, crc-16/xmodem, "
                "crc-32)";
        return false;
    }
    checksum.kind = *kind;
    bool haveOver = false, haveAt = false;
    for (std::size_t i = 1; i < w.size(); ++i) {
        const std::string_view key = w[i];
        if (key == "big" || key == "little") {
            checksum.bigEndian = key == "big";
            continue;
        }
        if (i + 1 >= w.size()) {
            error = "checksum: \"" + std::string(key) + "\" needs a value";
            return false;
        }
        const std::string_view value = w[++i];
        if (key == "over") {
            // For "0..-3" the dots are at index 1, so the two halves are "0" and "-3". A missing
            // half is an empty text, which parseInteger refuses. The order of the two is not
            // compared here: with mixed signs it depends on the frame's length, so layoutOf does
            // it.
            const std::size_t dots = value.find("..");
            if (dots == std::string_view::npos ||
                !parsePosition(value.substr(0, dots), checksum.from) ||
                !parsePosition(value.substr(dots + 2), checksum.to)) {
                error = "checksum: over takes FROM..TO, e.g. 0..-3";
                return false;
            }
            haveOver = true;
        } else if (key == "at") {
            if (!parsePosition(value, checksum.at)) {
                error = "checksum: at takes a byte position, e.g. -2";
                return false;
            }
            haveAt = true;
        } else {
            error = "checksum: unknown word \"" + std::string(key) + "\"";
            return false;
        }
    }
    if (!haveOver || !haveAt) {
        error = "checksum: needs over FROM..TO and at POSITION";
        return false;
    }
    return true;
}

// ---- checking a frame ----

// A position from the text form as an index into a frame of n bytes; nullopt outside it.
std::optional<std::size_t> resolve(std::int64_t position, std::size_t n) {
    // In a frame of 8 bytes, -2 becomes index 6, while -9 becomes -1 and 8 stays 8, both outside.
    // The sum is signed so that a position before the first byte shows as negative instead of
    // wrapping.
    const std::int64_t index = position >= 0 ? position : static_cast<std::int64_t>(n) + position;
    if (index < 0 || index >= static_cast<std::int64_t>(n))
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

// The caller must have checked that at + size lies within b; nothing is checked here. The bytes 12
// 34 (hex) give 0x1234 in big-endian order and 0x3412 in little-endian order.
std::uint32_t readNumber(std::span<const std::uint8_t> b, std::size_t at, std::size_t size,
                         bool bigEndian) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = bigEndian ? b[at + i] : b[at + size - 1 - i];
        value = (value << 8) | byte;
    }
    return value;
}

// The frame length that the length field of b announces (b holds the field).
std::int64_t announcedLength(const UserFrameFormat &f, std::span<const std::uint8_t> b) {
    const LengthField &len = *f.length;
    // Widened to 64 bits before anything is added, so a four-byte field cannot wrap. A negative
    // adjust can still make the result negative, so callers must compare it before using it as a
    // size.
    std::int64_t expected = readNumber(b, len.offset, len.size, len.bigEndian);
    expected += len.adjust;
    if (len.counts != LengthCounts::Frame)
        expected += static_cast<std::int64_t>(len.offset + len.size);
    // Take a one-byte field at index 2, a two-byte checksum, no end bytes and 3 data bytes. A
    // payload count of 3 gives 3 + 3 + 2 = 8, an after-field count of 5 gives 5 + 3 = 8, and a
    // frame count is 8 itself.
    if (len.counts == LengthCounts::Payload)
        expected += static_cast<std::int64_t>((f.checksum ? checksumWidth(f.checksum->kind) : 0) +
                                              f.end.size());
    return expected;
}

// The parts of one frame as layoutOf found them. When problem is set, the search stopped early and
// the other members must not be used. checksumBad is kept apart from problem because such a frame
// still has all its parts in place and can be described. problem points at string literals, so it
// outlives the frame.
struct Layout {
    std::string_view problem;
    bool checksumBad = false;
    std::size_t headerEnd = 0;    // first byte after the start bytes and the length field
    std::size_t trailerStart = 0; // first byte of the checksum or end bytes after the data
    std::int64_t lengthValue = -1;
    std::size_t checksumAt = 0, checksumFrom = 0, checksumTo = 0; // to: included
    std::uint32_t checksumSent = 0, checksumComputed = 0;
};

// Tests run from the outside in, and the first failure is the one reported. Each also protects the
// reads after it: the start bytes are compared only once the frame is long enough, the length
// field is read only when it is fully there, and a checksum is computed only for a frame whose
// length and ends are right.
Layout layoutOf(const UserFrameFormat &f, std::span<const std::uint8_t> b) {
    Layout l;
    const std::size_t n = b.size();
    l.trailerStart = n;
    if (n > f.maxLength) {
        l.problem = "longer than the format's largest frame";
        return l;
    }
    if (n < f.start.size() || !std::equal(f.start.begin(), f.start.end(), b.begin())) {
        l.problem = "does not begin with the start bytes";
        return l;
    }
    l.headerEnd = f.start.size();
    const std::size_t width = f.checksum ? checksumWidth(f.checksum->kind) : 0;
    if (f.length) {
        const LengthField &len = *f.length;
        if (n < len.offset + len.size) {
            l.problem = "too short for its length field";
            return l;
        }
        // The field may lie beyond the start bytes or overlap them, so the header ends at
        // whichever reaches further.
        l.headerEnd = std::max(l.headerEnd, len.offset + len.size);
        l.lengthValue = readNumber(b, len.offset, len.size, len.bigEndian);
        const std::int64_t expected = announcedLength(f, b);
        // Compared as numbers, never used to size anything: an absurd length is just wrong.
        if (expected != static_cast<std::int64_t>(n)) {
            l.problem = expected > static_cast<std::int64_t>(n)
                            ? "shorter than its length field says"
                            : "longer than its length field says";
            return l;
        }
    }
    // The size test keeps the end bytes from overlapping the header. With no end bytes the
    // comparison is of two empty ranges and holds.
    if (n < l.headerEnd + f.end.size() ||
        !std::equal(f.end.begin(), f.end.end(),
                    b.end() - static_cast<std::ptrdiff_t>(f.end.size()))) {
        l.problem = "does not end with the end bytes";
        return l;
    }
    l.trailerStart = n - f.end.size();
    if (f.checksum) {
        const FrameChecksum &c = *f.checksum;
        const auto at = resolve(c.at, n), from = resolve(c.from, n), to = resolve(c.to, n);
        // A short frame can push a position before its first byte, cut the checksum off or put
        // from behind to. All of these are refused before anything is read.
        if (!at || !from || !to || *at + width > n || *from > *to) {
            l.problem = "too short for its checksum";
            return l;
        }
        l.checksumAt = *at;
        l.checksumFrom = *from;
        l.checksumTo = *to;
        // Data stops at the checksum or at the end bytes, whichever comes first. In a frame of 8
        // bytes with a 3-byte header, no end bytes and a two-byte checksum at -2, trailerStart is
        // min(8, max(6, 3)) = 6, so the data is bytes 3 to 5.
        l.trailerStart = std::min(l.trailerStart, std::max(*at, l.headerEnd));
        l.checksumSent = readNumber(b, *at, width, c.bigEndian);
        // Both ends are included, hence the + 1: 0..-3 in a frame of 8 bytes covers indexes 0 to
        // 5, which is 6 bytes.
        l.checksumComputed = computeChecksum(c.kind, b.subspan(*from, *to - *from + 1));
        l.checksumBad = l.checksumSent != l.checksumComputed;
    }
    // describe subtracts headerEnd from trailerStart in unsigned arithmetic, so trailerStart must
    // never be the smaller one.
    l.trailerStart = std::max(l.trailerStart, l.headerEnd);
    return l;
}

// Owns its format and keeps nothing about the frames it has seen. check and describe each work out
// the layout anew, so describe does not depend on an earlier check of the same frame.
class UserFrameDecoder final : public Decoder {
public:
    explicit UserFrameDecoder(UserFrameFormat format)
        : format_(std::move(format)) {}

    std::string_view name() const override { return format_.name; }

    FrameCheck check(std::int64_t, const FrameBytes &frame) override {
        const Layout l = layoutOf(format_, frame.bytes);
        FrameCheck result;
        // A malformed frame is never also reported for its checksum, because layoutOf returns
        // before computing one. A good frame leaves the default result untouched.
        if (!l.problem.empty()) {
            result.verdict = Verdict::Malformed;
            result.problem = l.problem;
        } else if (l.checksumBad) {
            result.verdict = Verdict::BadChecksum;
            result.problem = "checksum does not match";
        }
        return result;
    }

    void describe(const FrameBytes &frame, const FrameCheck &, const FrameBytes *,
                  FrameDescription &out) const override {
        // Clears what an earlier frame may have left in the caller's object, since fields are
        // appended below.
        out = {};
        const std::span<const std::uint8_t> b = frame.bytes;
        const Layout l = layoutOf(format_, b);
        // Without a valid layout there are no offsets to show, so the frame gets a summary and no
        // fields.
        if (!l.problem.empty()) {
            out.summary = format_.name + ": " + std::string(l.problem) + ": " + hexBytes(b, 16);
            return;
        }
        if (!format_.start.empty())
            out.fields.push_back({"Start", 0, format_.start.size(), bytesText(format_.start), {}});
        if (format_.length) {
            const LengthField &len = *format_.length;
            out.fields.push_back(
                {"Length", len.offset, len.size, std::to_string(l.lengthValue),
                 "counts the " + std::string(len.counts == LengthCounts::Frame ? "whole frame"
                                             : len.counts == LengthCounts::AfterField
                                                 ? "bytes after it"
                                                 : "payload")});
        }
        const std::span<const std::uint8_t> data =
            b.subspan(l.headerEnd, l.trailerStart - l.headerEnd);
        out.fields.push_back(
            {"Data", l.headerEnd, data.size(), hexBytes(data, 64), byteCount(data.size())});
        if (format_.checksum) {
            const std::size_t width = checksumWidth(format_.checksum->kind);
            // The field shows the value that was sent; the computed one appears only when the two
            // differ. Each byte takes two hex digits, hence 2 * width.
            out.fields.push_back(
                {"Checksum", l.checksumAt, width,
                 hexNumber(l.checksumSent, 2 * static_cast<int>(width)),
                 std::string(checksumName(format_.checksum->kind)) + ", " +
                     (l.checksumBad
                          ? "expected " + hexNumber(l.checksumComputed, 2 * static_cast<int>(width))
                          : std::string("ok"))});
        }
        if (!format_.end.empty())
            out.fields.push_back({"End",
                                  b.size() - format_.end.size(),
                                  format_.end.size(),
                                  bytesText(format_.end),
                                  {}});
        out.summary = format_.name + ": " + byteCount(data.size());
        if (!data.empty())
            out.summary += ": " + hexBytes(data, 16);
    }

private:
    UserFrameFormat format_;
};

} // namespace

// Writes the defaults out too, so the line keeps its meaning without relying on them; a format
// with only a name becomes "dev: max=4096". The name is not checked here and must already follow
// the rule in UserFrameFormat: "a:b" would be read back as the name "a".
std::string formatUserFrame(const UserFrameFormat &f) {
    std::ostringstream out;
    out << f.name << ":";
    const char *separator = " ";
    // The first part follows the colon after a blank, and the later ones after "; ".
    const auto part = [&](const std::string &text) {
        out << separator << text;
        separator = "; ";
    };
    if (!f.start.empty())
        part("start=" + bytesText(f.start));
    if (f.length) {
        const LengthField &l = *f.length;
        part("length=at " + std::to_string(l.offset) + " size " + std::to_string(l.size) +
             (l.bigEndian ? " big" : " little") + " counts " + std::string(countsName(l.counts)) +
             " adjust " + std::to_string(l.adjust));
    }
    if (f.checksum) {
        const FrameChecksum &c = *f.checksum;
        part("checksum=" + std::string(checksumName(c.kind)) + " over " + std::to_string(c.from) +
             ".." + std::to_string(c.to) + " at " + std::to_string(c.at) +
             (c.bigEndian ? " big" : " little"));
    }
    if (!f.end.empty())
        part("end=" + bytesText(f.end));
    part("max=" + std::to_string(f.maxLength));
    return out.str();
}

// Either format or error is filled: format is set only after the last part has parsed. A name and
// a colon alone make a valid format with all defaults. If a part appears twice, the later one
// replaces the earlier.
UserFrameParse parseUserFrame(std::string_view line) {
    UserFrameParse result;
    // The first colon ends the name, so a name cannot contain one.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        result.error = "no \"NAME:\" at the start";
        return result;
    }
    UserFrameFormat f;
    f.name = std::string(trim(line.substr(0, colon)));
    if (f.name.empty() || f.name.find(';') != std::string::npos) {
        result.error = "the name is empty or holds ';'";
        return result;
    }
    std::string_view rest = line.substr(colon + 1);
    while (!rest.empty()) {
        const std::size_t semicolon = rest.find(';');
        const std::string_view item = trim(rest.substr(0, semicolon));
        // The last part needs its own case: npos + 1 wraps to 0, so substr would return the same
        // text again and the loop would not end.
        rest =
            semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
        // Lets a line end in ';' or have two in a row.
        if (item.empty())
            continue;
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            result.error = "\"" + std::string(item) + "\" is not KEY=VALUE";
            return result;
        }
        const std::string_view key = trim(item.substr(0, equals));
        const std::string_view value = trim(item.substr(equals + 1));
        bool ok = true;
        if (key == "start") {
            ok = parseHexBytes(value, f.start, result.error);
        } else if (key == "end") {
            ok = parseHexBytes(value, f.end, result.error);
        } else if (key == "length") {
            // Starts again from the defaults, so nothing of an earlier length part carries over.
            f.length.emplace();
            ok = parseLength(value, *f.length, result.error);
        } else if (key == "checksum") {
            f.checksum.emplace();
            ok = parseChecksum(value, *f.checksum, result.error);
        } else if (key == "max") {
            std::int64_t max = 0;
            ok = parseInteger(value, max) && max >= 1 &&
                 max <= static_cast<std::int64_t>(largestMaxLength);
            if (ok)
                f.maxLength = static_cast<std::size_t>(max);
            else
                result.error = "max is a number of bytes from 1 to 65536";
        } else {
            ok = false;
            result.error = "unknown part \"" + std::string(key) + "\"";
        }
        if (!ok)
            return result;
    }
    result.format = std::move(f);
    return result;
}

UserFrameFile parseUserFrameFile(std::string_view text) {
    UserFrameFile file;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so the number in an error is the
        // line's place in the file, starting at 1.
        ++lineNumber;
        const std::size_t newline = text.find('\n');
        const std::string_view line = trim(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (line.empty() || line[0] == '#')
            continue;
        UserFrameParse parsed = parseUserFrame(line);
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (!parsed.format) {
            file.errors.push_back(where + parsed.error);
            continue;
        }
        // Names must be unique because a format is picked by its name. The first line with a name
        // keeps it, and a later one becomes an error.
        const bool taken =
            std::any_of(file.formats.begin(), file.formats.end(),
                        [&](const UserFrameFormat &f) { return f.name == parsed.format->name; });
        if (taken)
            file.errors.push_back(where + "the name \"" + parsed.format->name +
                                  "\" is used by an earlier line");
        else
            file.formats.push_back(std::move(*parsed.format));
    }
    return file;
}

// Goes through the possible frame starts from left to right; from is where the next one may begin.
// Only the place and the length are settled here. For a format with a length field, neither the
// end bytes nor the checksum is looked at, which is left to the decoder's check.
FrameExtent findUserFrame(const UserFrameFormat &f, std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    std::size_t from = 0;
    for (;;) {
        // Reached with empty input, or when every possible start was ruled out: all n bytes are
        // skipped.
        if (from >= n)
            return {n, 0, false};
        std::size_t at = from;
        if (!f.start.empty()) {
            const auto found = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(),
                                           f.start.begin(), f.start.end());
            if (found == b.end()) {
                // The last bytes may be the first of the start bytes: keep them.
                std::size_t keep = std::min(f.start.size() - 1, n - from);
                // Looks for the longest tail that could begin the start bytes. With start AA 55
                // and the bytes 00 AA, one byte is kept and the result is skip 1, length 1,
                // incomplete. Skipping that byte too would lose a frame whose start bytes arrive
                // in two pieces.
                while (keep > 0 && !std::equal(f.start.begin(),
                                               f.start.begin() + static_cast<std::ptrdiff_t>(keep),
                                               b.end() - static_cast<std::ptrdiff_t>(keep)))
                    --keep;
                return {n - keep, keep, false};
            }
            at = static_cast<std::size_t>(found - b.begin());
        }
        const std::span<const std::uint8_t> rest = b.subspan(at);
        if (f.length) {
            const std::size_t header = f.length->offset + f.length->size;
            if (rest.size() < header)
                return {at, rest.size(), false};
            const std::int64_t total = announcedLength(f, rest);
            const auto smallest =
                static_cast<std::int64_t>(std::max(header, f.start.size()) + f.end.size());
            // Waiting for an impossible length would hold up everything behind it. With start AA
            // 55, a one-byte after-field length at 2 and max=64, the bytes AA 55 FF announce 255 +
            // 3 = 258, so the search goes on one byte further. The lower bound also makes the cast
            // to an unsigned size below correct.
            if (total < smallest || total > static_cast<std::int64_t>(f.maxLength)) {
                from = at + 1; // not a frame's start after all
                continue;
            }
            const auto length = static_cast<std::size_t>(total);
            if (rest.size() < length)
                return {at, rest.size(), false};
            return {at, length, true};
        }
        if (!f.end.empty()) {
            // Searching starts behind the start bytes so that they are not taken for the end. With
            // 7E as both start and end, 7E 01 7E is found as one frame of 3 bytes.
            const std::size_t searchFrom = std::min(f.start.size(), rest.size());
            const auto found = std::search(rest.begin() + static_cast<std::ptrdiff_t>(searchFrom),
                                           rest.end(), f.end.begin(), f.end.end());
            if (found != rest.end()) {
                const auto length = static_cast<std::size_t>(found - rest.begin()) + f.end.size();
                // End bytes beyond the limit do not stretch the frame: with max=8 and an end that
                // would make 12 bytes, the first 8 are returned as complete, and layoutOf then
                // reports the missing end bytes.
                return {at, std::min(length, f.maxLength), true};
            }
            // Without this cut, a stream that never sends its end bytes would stay one incomplete
            // frame that keeps growing.
            if (rest.size() >= f.maxLength)
                return {at, f.maxLength, true};
        }
        return {at, rest.size(), false};
    }
}

// Takes the format by value and moves it in, so the decoder does not depend on the caller's copy.
std::unique_ptr<Decoder> makeUserFrameDecoder(UserFrameFormat format) {
    return std::make_unique<UserFrameDecoder>(std::move(format));
}

} // namespace vexlor
