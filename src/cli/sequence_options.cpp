/*
 * Turns command-line words into send items and answer rules, in two stages. The parse functions
 * fill the item or rule they are handed, try it out and return an empty string or the reason for a
 * refusal. Later captureSequencesOf loads the file, checks the wanted names against it and only
 * then appends the quick forms, parsing the answers a second time. Its name lists refer to items
 * in the set it returns, so the two belong together.
 */
#include "cli/sequence_options.h"

#include "sequence/sequence_file.h"

#include <algorithm>
#include <cctype>

namespace vexlor::cli {
namespace {

// The catalogue's name in the short form of the command line ("crc-16/modbus": "crc16modbus").
std::string shortName(std::string_view name) {
    std::string text;
    for (char c : name) {
        if (c != '-' && c != '/') {
            // The cast matters: tolower is undefined for a negative char other than EOF.
            text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return text;
}

// Splits at the first colon only, so "text:a:b" gives "text" and "a:b". Without a colon, form and
// rest are left as they were.
bool splitForm(const std::string &text, std::string &form, std::string &rest) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    form = text.substr(0, colon);
    rest = text.substr(colon + 1);
    return true;
}

} // namespace

// An unknown form leaves rule untouched, but a match that fails its check has already been stored
// in it, so use rule only after an empty return.
std::string parseQuickMatch(const std::string &text, AnswerRule &rule) {
    std::string form;
    std::string rest;
    if (!splitForm(text, form, rest) || (form != "hex" && form != "text" && form != "regex")) {
        return "'" + text + "' is not " + kMatchForms;
    }
    rule.format = form == "hex"    ? MatchFormat::Hex
                  : form == "text" ? MatchFormat::Text
                                   : MatchFormat::Regex;
    rule.match = rest;
    if (const SequenceError error = checkMatch(rule.format, rule.match); error.failed()) {
        return "'" + text + "': " + describe(error);
    }
    return {};
}

std::string parseQuickReply(const std::string &text, SendItem &item) {
    std::string form;
    std::string rest;
    if (!splitForm(text, form, rest) || (form != "hex" && form != "text")) {
        return "'" + text + "' is not " + kReplyForms;
    }
    item.format = form == "hex" ? BodyFormat::Hex : BodyFormat::Text;
    // Looks at the last '+' alone, since a body may hold others: "1+2+crc32" leaves the body
    // "1+2". In "1+2" the suffix "2" names no checksum, so the whole text stays the body. The
    // suffix must be in lower case to match.
    if (const std::size_t plus = rest.rfind('+'); plus != std::string::npos) {
        const std::string suffix = rest.substr(plus + 1);
        for (ChecksumKind kind : allChecksumKinds) {
            if (shortName(checksumName(kind)) == suffix) {
                item.checksum = ItemChecksum{kind, ChecksumOrder::LowFirst};
                rest.resize(plus);
                break;
            }
        }
    }
    item.body = rest;
    // The bytes are built only to find an error, after the checksum is set, and are then
    // discarded.
    if (const BytesResult bytes = itemBytes(item); bytes.error.failed()) {
        return "'" + text + "': " + describe(bytes.error);
    }
    return {};
}

// Takes the text whole, with no form prefix or checksum suffix, so a '+' stays part of the body.
std::string parseQuickSend(const std::string &text, bool hex, SendItem &item) {
    item.name = "send";
    item.format = hex ? BodyFormat::Hex : BodyFormat::Text;
    item.body = text;
    if (const BytesResult bytes = itemBytes(item); bytes.error.failed()) {
        return "'" + text + "': " + describe(bytes.error);
    }
    return {};
}

CaptureSequences captureSequencesOf(const SequenceOptions &options) {
    CaptureSequences result;
    if (!options.file.empty()) {
        SequenceFileRead read = loadSequenceFile(options.file);
        if (!read.fileError.empty()) {
            result.error = read.fileError;
            return result;
        }
        for (const SequenceLineError &error : read.errors) {
            result.warnings.push_back("sequence file \"" + options.file + "\" " + describe(error) +
                                      " (left out)");
        }
        result.set = std::move(read.set);
    }
    // Walks pointers to the two lists, not copies, because the address tells below which list a
    // name came from. Quick items are not in the set yet, so a name cannot refer to one.
    for (const std::vector<std::string> *names : {&options.sendOnce, &options.repeat}) {
        for (const std::string &name : *names) {
            const SendItem *item = result.set.find(name);
            if (item == nullptr) {
                result.error = "no item \"" + name + "\" in " +
                               (options.file.empty() ? std::string("the command line (give "
                                                                   "--sequences FILE)")
                                                     : "\"" + options.file + "\"");
                return result;
            }
            if (names == &options.repeat && item->repeat.everyMs == 0) {
                result.error = "the item \"" + name + "\" has no repeat (every=MS in the file)";
                return result;
            }
        }
    }
    result.sendOnce = options.sendOnce;
    result.repeat = options.repeat;
    // The quick forms become items and rules of their own, after the file's.
    for (std::size_t i = 0; i < options.answers.size(); ++i) {
        SendItem reply;
        reply.name = "answer " + std::to_string(i + 1);
        parseQuickReply(options.answers[i].second, reply); // checked when parsed
        AnswerRule rule;
        parseQuickMatch(options.answers[i].first, rule);
        // Rule and reply are tied by name, which must be copied before the reply is moved into the
        // set.
        rule.reply = reply.name;
        result.set.items.push_back(std::move(reply));
        result.set.rules.push_back(std::move(rule));
    }
    if (options.quick) {
        SendItem quick = *options.quick;
        quick.name = "--send";
        // Without everyMs the item goes out once and count is not looked at. With everyMs 500 and
        // no count, repeat becomes {500, 0}.
        if (options.everyMs) {
            quick.repeat = {*options.everyMs, options.count.value_or(0)};
            result.repeat.push_back(quick.name);
        } else {
            result.sendOnce.push_back(quick.name);
        }
        result.set.items.push_back(std::move(quick));
    }
    return result;
}

} // namespace vexlor::cli
