#include "sequence/answer_rule.h"

#include <regex>

namespace vexlor {

SequenceError checkMatch(MatchFormat format, const std::string &match) {
    if (format == MatchFormat::Regex) {
        if (match.empty()) {
            return {SequenceErrorKind::Empty, 0, "the regular expression is empty"};
        }
        try {
            std::regex compiled(match, std::regex::ECMAScript);
        } catch (const std::regex_error &error) {
            return {SequenceErrorKind::BadRegex, 0,
                    std::string("the regular expression does not compile: ") + error.what()};
        }
        return {};
    }
    BytesResult bytes =
        parseBody(format == MatchFormat::Hex ? BodyFormat::Hex : BodyFormat::Text, match);
    if (bytes.error.failed()) {
        return bytes.error;
    }
    if (bytes.bytes.empty()) {
        return {SequenceErrorKind::Empty, 0, "the match has no byte"};
    }
    return {};
}

std::string_view matchFormatName(MatchFormat format) {
    switch (format) {
    case MatchFormat::Hex:
        return "hex";
    case MatchFormat::Text:
        return "text";
    case MatchFormat::Regex:
        return "regex";
    }
    return "text";
}

} // namespace vexlor
