#include "cli/decode_lines.h"

#include <cstdio>

#include "convert/time_text.h"
#include "decode/decoder.h"

namespace vexlor::cli {

namespace {

void appendJsonString(std::string &out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character in the comparison below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            // An escape takes six characters and the terminating null, so eight are enough.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string_view roleName(FrameRole role) {
    switch (role) {
    case FrameRole::Request:
        return "request";
    case FrameRole::Response:
        return "response";
    case FrameRole::None:
        break;
    }
    return "none";
}

} // namespace

std::string decodeTextLine(const Frame &frame, const FrameCheck &check,
                           const FrameDescription &description) {
    std::string line = frame.startMicros == Frame::kNoTime ? std::string("-")
                                                           : relativeTimeText(frame.startMicros);
    line += frame.received() ? " <<< " : " >>> ";
    line += description.summary;
    line += " | ";
    line += verdictText(check);
    return line;
}

std::string decodeJsonLine(std::int32_t index, const Frame &frame, const LoggedFrameBytes &bytes,
                           const FrameCheck &check, const FrameDescription &description) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // Two digits and a space per byte: 0A FF takes 5 of the 6 characters reserved.
    hex.reserve(static_cast<std::size_t>(bytes.size()) * 3);
    for (std::int32_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            hex += ' ';
        }
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0x0F];
    }
    // Every key is written for every frame; an unknown time or peer becomes null instead of being
    // left out.
    std::string line = "{\"frame\":" + std::to_string(index) + ",\"time_us\":" +
                       (frame.startMicros == Frame::kNoTime ? std::string("null")
                                                            : std::to_string(frame.startMicros));
    line += ",\"direction\":";
    line += frame.received() ? "\"rx\"" : "\"tx\"";
    line += ",\"length\":" + std::to_string(frame.count) + ",\"bytes\":";
    appendJsonString(line, hex);
    line += ",\"summary\":";
    appendJsonString(line, description.summary);
    line += ",\"verdict\":";
    appendJsonString(line, verdictName(check.verdict));
    line += ",\"problem\":";
    appendJsonString(line, check.problem);
    line += ",\"role\":";
    appendJsonString(line, roleName(check.role));
    line +=
        ",\"peer\":" + (check.peer == noFrame ? std::string("null") : std::to_string(check.peer));
    // Written even when peer is null, so the number means something only together with peer.
    line += ",\"response_us\":" + std::to_string(check.responseUs);
    line += ",\"unanswered\":";
    line += check.unanswered ? "true" : "false";
    line += ",\"fields\":[";
    for (std::size_t i = 0; i < description.fields.size(); ++i) {
        const DecodedField &field = description.fields[i];
        // The comma goes before each field but the first, so a frame without fields gives an empty
        // array.
        line += i > 0 ? ",{\"name\":" : "{\"name\":";
        appendJsonString(line, field.name);
        line += ",\"offset\":" + std::to_string(field.offset) +
                ",\"length\":" + std::to_string(field.length) + ",\"value\":";
        appendJsonString(line, field.value);
        line += ",\"meaning\":";
        appendJsonString(line, field.meaning);
        line += '}';
    }
    line += "]}";
    return line;
}

} // namespace vexlor::cli
