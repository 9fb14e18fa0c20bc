/*
 * Resolves a decoder name to a choice, and a choice to a decoder object and a default way of
 * cutting frames. chooseDecoder searches the built-in table first and the saved formats second,
 * and copies a matching saved format into the choice. The other two functions branch on whether
 * that copy is present, so they need no second look at the saved formats.
 */
#include "decode/decoder_choice.h"

namespace vexlor {

DecoderChoiceResult chooseDecoder(std::string_view name, const UserFrameFile &saved) {
    DecoderChoiceResult result;
    std::string names;
    for (const DecoderEntry &entry : builtInDecoders()) {
        if (entry.name == name) {
            result.choice = DecoderChoice{std::string(name), std::nullopt};
            return result;
        }
        // The names are gathered during the search so that a miss can list them in the error; a
        // hit drops the list.
        names += (names.empty() ? "" : ", ") + std::string(entry.name);
    }
    for (const UserFrameFormat &format : saved.formats) {
        if (format.name == name) {
            result.choice = DecoderChoice{std::string(name), format};
            return result;
        }
        names += ", " + format.name;
    }
    result.error =
        "'" + std::string(name) + "' is neither a decoder nor a saved frame format (" + names + ")";
    return result;
}

std::unique_ptr<Decoder> makeChosenDecoder(const DecoderChoice &choice,
                                           const DecoderOptions &options) {
    // The options reach built-in decoders only; a user format is built from its own definition.
    if (choice.user)
        return makeUserFrameDecoder(*choice.user);
    return makeDecoder(choice.name, options);
}

FrameRule defaultFrameRule(const DecoderChoice &choice) {
    const auto delimiter = [](std::vector<std::uint8_t> bytes) {
        FrameRule rule;
        rule.kind = FrameRuleKind::Delimiter;
        rule.delimiter = std::move(bytes);
        return rule;
    };
    if (choice.user) {
        const std::vector<std::uint8_t> &end = choice.user->end;
        // End bytes that are missing or longer than kMaxDelimiterBytes can't serve as a delimiter,
        // so such a format gets the default rule.
        if (!end.empty() && end.size() <= kMaxDelimiterBytes)
            return delimiter(end);
        return FrameRule{};
    }
    if (choice.name == "modbus-rtu") {
        FrameRule rule;
        rule.kind = FrameRuleKind::GapChars;
        rule.gap = kModbusGapChars;
        rule.modbus = true;
        return rule;
    }
    if (choice.name == "modbus-ascii" || choice.name == "nmea")
        return delimiter({0x0A});
    if (choice.name == "slip")
        return delimiter({0xC0});
    if (choice.name == "cobs")
        return delimiter({0x00});
    return FrameRule{};
}

} // namespace vexlor
