#include "sequence/sequence_file.h"

#include "sessionfile/file_error.h"
#include "sessionfile/replace_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace vexlor {
namespace {

// A piece of a line with where it starts in the line, so errors point at the character.
struct Piece {
    std::string_view text;
    std::size_t at = 0;
};

Piece trimmed(Piece piece) {
    while (!piece.text.empty() && (piece.text.front() == ' ' || piece.text.front() == '\t')) {
        piece.text.remove_prefix(1);
        ++piece.at;
    }
    while (!piece.text.empty() &&
           (piece.text.back() == ' ' || piece.text.back() == '\t' || piece.text.back() == '\r')) {
        piece.text.remove_suffix(1);
    }
    return piece;
}

// The pieces between ';'.
std::vector<Piece> splitFields(Piece piece) {
    std::vector<Piece> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t semi = piece.text.find(';', start);
        const std::size_t end = semi == std::string_view::npos ? piece.text.size() : semi;
        fields.push_back(trimmed({piece.text.substr(start, end - start), piece.at + start}));
        if (semi == std::string_view::npos) {
            return fields;
        }
        start = semi + 1;
    }
}

SequenceError fieldError(SequenceErrorKind kind, std::size_t at, std::string reason) {
    return {kind, at, std::move(reason)};
}

std::optional<std::uint32_t> number(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Shifts an error found within piece to the line's character positions.
SequenceError inLine(SequenceError error, std::size_t at) {
    error.position += at;
    return error;
}

struct Field {
    std::string_view key;
    std::string_view value; // empty for a flag
    bool hasValue = false;
    std::size_t at = 0;
};

Field fieldOf(Piece piece) {
    Field field;
    field.at = piece.at;
    const std::size_t eq = piece.text.find('=');
    field.key = trimmed({piece.text.substr(0, eq), 0}).text;
    if (eq != std::string_view::npos) {
        field.hasValue = true;
        field.value = trimmed({piece.text.substr(eq + 1), 0}).text;
    }
    return field;
}

// "hex:..." or "text:..." (and "regex:..." when allowed): the format and the rest.
template<class Format>
std::optional<SequenceError> formatOf(Piece piece, bool regexAllowed, Format &format, Piece &rest) {
    const std::size_t colon = piece.text.find(':');
    const std::string_view word =
        colon == std::string_view::npos ? std::string_view() : piece.text.substr(0, colon);
    if (word == "hex") {
        format = Format::Hex;
    } else if (word == "text") {
        format = Format::Text;
    } else if constexpr (requires { Format::Regex; }) {
        if (regexAllowed && word == "regex") {
            format = Format::Regex;
        } else {
            return fieldError(SequenceErrorKind::BadField, piece.at,
                              "expected hex:, text: or regex: before the bytes");
        }
    } else {
        return fieldError(SequenceErrorKind::BadField, piece.at,
                          "expected hex: or text: before the bytes");
    }
    rest = {piece.text.substr(colon + 1), piece.at + colon + 1};
    return std::nullopt;
}

std::optional<SequenceError> parseItem(Piece line, SendItem &item) {
    const std::size_t eq = line.text.find('=');
    if (eq == std::string_view::npos) {
        return fieldError(SequenceErrorKind::BadField, line.at,
                          "an item is written: item NAME = hex:BYTES or text:TEXT");
    }
    const Piece name = trimmed({line.text.substr(0, eq), line.at});
    if (name.text.empty()) {
        return fieldError(SequenceErrorKind::BadField, line.at, "the item has no name");
    }
    item.name = std::string(name.text);
    const std::vector<Piece> fields = splitFields({line.text.substr(eq + 1), line.at + eq + 1});
    Piece body;
    if (auto error = formatOf(fields[0], false, item.format, body)) {
        return error;
    }
    item.body = std::string(body.text);
    if (const BytesResult bytes = parseBody(item.format, item.body); bytes.error.failed()) {
        return inLine(bytes.error, body.at);
    }
    bool orderGiven = false;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const Field field = fieldOf(fields[i]);
        if (field.key == "end") {
            const auto ending = lineEndingFromName(field.value);
            if (!ending) {
                return fieldError(SequenceErrorKind::BadField, field.at,
                                  "end= takes none, cr, lf or crlf");
            }
            item.ending = *ending;
        } else if (field.key == "crc") {
            const auto kind = checksumFromName(field.value);
            if (!kind) {
                return fieldError(SequenceErrorKind::BadChecksum, field.at,
                                  "unknown checksum \"" + std::string(field.value) +
                                      "\" (known: sum-8, xor-8, crc-8, crc-16/modbus, "
                                      "crc-16/ccitt-false, crc-16/xmodem, crc-32)");
            }
            const ChecksumOrder order =
                item.checksum ? item.checksum->order : ChecksumOrder::LowFirst;
            item.checksum = ItemChecksum{*kind, order};
        } else if (field.key == "order") {
            const auto order = checksumOrderFromName(field.value);
            if (!order) {
                return fieldError(SequenceErrorKind::BadField, field.at,
                                  "order= takes low-first or high-first");
            }
            orderGiven = true;
            if (!item.checksum) {
                item.checksum = ItemChecksum{};
            }
            item.checksum->order = *order;
        } else if (field.key == "every" || field.key == "count") {
            const auto value = number(field.value);
            if (!value) {
                return fieldError(SequenceErrorKind::BadField, field.at,
                                  std::string(field.key) + "= takes a whole number");
            }
            if (field.key == "every") {
                if (*value == 0) {
                    return fieldError(SequenceErrorKind::BadRepeat, field.at,
                                      "a repeat of 0 ms (every= takes at least 1)");
                }
                item.repeat.everyMs = *value;
            } else {
                item.repeat.count = *value;
            }
        } else {
            return fieldError(SequenceErrorKind::BadField, field.at,
                              "unknown item field \"" + std::string(field.key) +
                                  "\" (known: end, crc, order, every, count)");
        }
    }
    if (orderGiven && !item.checksum) {
        return fieldError(SequenceErrorKind::BadField, line.at, "order= without crc=");
    }
    if (item.repeat.count != 0 && item.repeat.everyMs == 0) {
        return fieldError(SequenceErrorKind::BadRepeat, line.at, "count= without every=");
    }
    if (const BytesResult bytes = itemBytes(item); bytes.error.failed()) {
        return inLine(bytes.error, body.at);
    }
    return std::nullopt;
}

std::optional<SequenceError> parseAnswer(Piece line, AnswerRule &rule) {
    const std::vector<Piece> fields = splitFields(line);
    const Piece head = fields[0];
    const std::size_t arrow = head.text.rfind("=>");
    if (arrow == std::string_view::npos) {
        return fieldError(SequenceErrorKind::BadField, line.at,
                          "an answer is written: answer hex:|text:|regex:MATCH => ITEM");
    }
    Piece match;
    if (auto error =
            formatOf(trimmed({head.text.substr(0, arrow), head.at}), true, rule.format, match)) {
        return error;
    }
    rule.match = std::string(match.text);
    if (const SequenceError checked = checkMatch(rule.format, rule.match); checked.failed()) {
        return inLine(checked, match.at);
    }
    const Piece reply = trimmed({head.text.substr(arrow + 2), head.at + arrow + 2});
    if (reply.text.empty()) {
        return fieldError(SequenceErrorKind::BadField, reply.at, "no item named after =>");
    }
    rule.reply = std::string(reply.text);
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const Field field = fieldOf(fields[i]);
        if (field.key == "delay" && field.hasValue) {
            const auto value = number(field.value);
            if (!value) {
                return fieldError(SequenceErrorKind::BadField, field.at,
                                  "delay= takes a whole number of ms");
            }
            rule.delayMs = *value;
        } else if (field.key == "once" && !field.hasValue) {
            rule.once = true;
        } else if (field.key == "mark" && !field.hasValue) {
            rule.mark = true;
        } else if (field.key == "off" && !field.hasValue) {
            rule.enabled = false;
        } else {
            return fieldError(SequenceErrorKind::BadField, field.at,
                              "unknown answer field \"" + std::string(fields[i].text) +
                                  "\" (known: delay=MS, once, mark, off)");
        }
    }
    return std::nullopt;
}

// The body as the file writes it: what a line's trimming or its ';' would change is escaped.
std::string storedBody(BodyFormat format, const std::string &body) {
    const bool safe = body.find(';') == std::string::npos && !body.empty() && body.front() != ' ' &&
                      body.front() != '\t' && body.back() != ' ' && body.back() != '\t';
    if (safe || format == BodyFormat::Hex) {
        return body;
    }
    return escapeText(parseEscapedText(body).bytes);
}

std::string storedMatch(MatchFormat format, const std::string &match) {
    if (format != MatchFormat::Regex) {
        return storedBody(format == MatchFormat::Hex ? BodyFormat::Hex : BodyFormat::Text, match);
    }
    // \x3B and \x20 mean the same characters to the regular expression.
    std::string text;
    for (std::size_t i = 0; i < match.size(); ++i) {
        const char c = match[i];
        const bool edge = i == 0 || i + 1 == match.size();
        if (c == ';') {
            text += "\\x3B";
        } else if (c == ' ' && edge) {
            text += "\\x20";
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace

SequenceFileRead parseSequenceText(std::string_view text) {
    SequenceFileRead read;
    std::set<std::string, std::less<>> names;
    std::vector<std::size_t> ruleLines;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++lineNumber;
        const Piece line = trimmed({text.substr(start, end - start), 0});
        start = end + 1;
        if (line.text.empty() || line.text.front() == '#') {
            continue;
        }
        const std::size_t space = line.text.find_first_of(" \t");
        const std::string_view word = line.text.substr(0, space);
        const Piece rest = space == std::string_view::npos
                               ? Piece{{}, line.at + line.text.size()}
                               : Piece{line.text.substr(space + 1), line.at + space + 1};
        if (word == "item") {
            SendItem item;
            if (auto error = parseItem(rest, item)) {
                read.errors.push_back({lineNumber, *error});
            } else if (names.contains(item.name)) {
                read.errors.push_back({lineNumber,
                                       {SequenceErrorKind::DuplicateName, rest.at,
                                        "a second item named \"" + item.name + "\""}});
            } else {
                names.insert(item.name);
                read.set.items.push_back(std::move(item));
            }
        } else if (word == "answer") {
            AnswerRule rule;
            if (auto error = parseAnswer(rest, rule)) {
                read.errors.push_back({lineNumber, *error});
            } else {
                read.set.rules.push_back(std::move(rule));
                ruleLines.push_back(lineNumber);
            }
        } else {
            read.errors.push_back(
                {lineNumber,
                 {SequenceErrorKind::BadField, line.at,
                  "a line starts with item, answer or # (found \"" + std::string(word) + "\")"}});
        }
    }
    // Replies may name items defined further down: checked once all are known. A rule whose item
    // is missing stays out, so that no loaded rule answers with nothing.
    std::vector<AnswerRule> rules;
    for (std::size_t i = 0; i < read.set.rules.size(); ++i) {
        if (read.set.find(read.set.rules[i].reply) == nullptr) {
            read.errors.push_back({ruleLines[i],
                                   {SequenceErrorKind::UnknownItem, 0,
                                    "the answer sends \"" + read.set.rules[i].reply +
                                        "\", which is no item of the file"}});
        } else {
            rules.push_back(std::move(read.set.rules[i]));
        }
    }
    read.set.rules = std::move(rules);
    std::stable_sort(read.errors.begin(), read.errors.end(),
                     [](const auto &a, const auto &b) { return a.line < b.line; });
    return read;
}

std::string formatSequenceText(const SequenceSet &set) {
    std::string text = "# vexlor sequences: item NAME = hex:BYTES|text:TEXT ; fields\n"
                       "#                   answer hex:|text:|regex:MATCH => ITEM ; fields\n";
    for (const SendItem &item : set.items) {
        text += "item " + item.name + " = ";
        text += item.format == BodyFormat::Hex ? "hex:" : "text:";
        text += storedBody(item.format, item.body);
        if (item.ending != LineEnding::None) {
            text += " ; end=";
            text += lineEndingName(item.ending);
        }
        if (item.checksum) {
            text += " ; crc=";
            text += checksumName(item.checksum->kind);
            text += " ; order=";
            text += checksumOrderName(item.checksum->order);
        }
        if (item.repeat.everyMs != 0) {
            text += " ; every=" + std::to_string(item.repeat.everyMs);
            if (item.repeat.count != 0) {
                text += " ; count=" + std::to_string(item.repeat.count);
            }
        }
        text += '\n';
    }
    for (const AnswerRule &rule : set.rules) {
        text += "answer ";
        text += matchFormatName(rule.format);
        text += ':';
        text += storedMatch(rule.format, rule.match);
        text += " => " + rule.reply;
        if (rule.delayMs != 0) {
            text += " ; delay=" + std::to_string(rule.delayMs);
        }
        if (rule.once) {
            text += " ; once";
        }
        if (rule.mark) {
            text += " ; mark";
        }
        if (!rule.enabled) {
            text += " ; off";
        }
        text += '\n';
    }
    return text;
}

std::string describe(const SequenceLineError &error) {
    return "line " + std::to_string(error.line) + ": " + describe(error.error);
}

SequenceFileRead loadSequenceFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int code = errno;
        SequenceFileRead read;
        read.fileError = "cannot read the sequence file \"" + path + "\": " + std::strerror(code);
        return read;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        SequenceFileRead read;
        read.fileError = "cannot read the sequence file \"" + path + "\": read error";
        return read;
    }
    return parseSequenceText(content.str());
}

std::string saveSequenceFile(const std::string &path, const SequenceSet &set) {
    const std::string text = formatSequenceText(set);
    const WriteResult result =
        writeWholeFile(path, [&](const PieceWriter &write) { return write(text); });
    if (result.ok()) {
        return {};
    }
    return "cannot save the sequence file \"" + path + "\": " + fileErrorText(result.errorCode);
}

} // namespace vexlor
