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

FrameRule lengthFieldRule(const UserFrameFormat &format) {
    const LengthField &length = *format.length;
    FrameRule rule;
    rule.kind = FrameRuleKind::LengthField;
    LengthFieldRule &field = rule.field;
    field.start = format.start;
    field.offset = static_cast<std::int32_t>(length.offset);
    field.size = static_cast<std::int32_t>(length.size);
    field.bigEndian = length.bigEndian;
    field.counts = length.counts == LengthCounts::Frame        ? FieldCounts::Frame
                   : length.counts == LengthCounts::AfterField ? FieldCounts::AfterField
                                                               : FieldCounts::Payload;
    field.adjust = length.adjust;
    // What a payload count leaves out: the checksum and the end bytes after it.
    field.tail = static_cast<std::int32_t>(
        (format.checksum ? checksumWidth(format.checksum->kind) : 0) + format.end.size());
    field.maxLength = static_cast<std::int32_t>(format.maxLength);
    return rule;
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
        if (!end.empty() && end.size() <= kMaxDelimiterBytes)
            return delimiter(end);
        if (choice.user->length && choice.user->start.size() <= kMaxDelimiterBytes)
            return lengthFieldRule(*choice.user);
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
