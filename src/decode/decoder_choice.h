#pragma once
// A decoder as the user names it, the same way in the window's Decode as menu, on the command
// line and in a session file: a built-in decoder by its name ("modbus-rtu"), or else a
// user-defined frame format by the name it was saved under (user_frame_store.h). A built-in
// name wins over a saved format of the same name.
//
// Each decoder also says how the log is best cut into frames for it when the user has not chosen
// a framing rule: Modbus RTU by the 3.5-character silence, the line-based protocols (Modbus ASCII,
// NMEA) at their line feed, SLIP at END (C0), COBS at its zero byte, a user format at its end
// bytes, a user format with a length field but no end bytes by that field (frames found where it
// says they end, garbage between them a frame of its own), and what has none of these by the
// chunks as they were read.

#include "decode/decoder_registry.h"
#include "decode/user_frame.h"
#include "framing/frame_rule.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vexlor {

struct DecoderChoice {
    std::string name;                    // as the user selects it
    std::optional<UserFrameFormat> user; // set for a user-defined format
    bool operator==(const DecoderChoice &) const = default;
};

struct DecoderChoiceResult {
    std::optional<DecoderChoice> choice;
    std::string error; // when choice is empty: the name is unknown, and the names there are
};

// The decoder named name: built-in, else among saved.
DecoderChoiceResult chooseDecoder(std::string_view name, const UserFrameFile &saved);

// A new decoder for the choice.
std::unique_ptr<Decoder> makeChosenDecoder(const DecoderChoice &choice,
                                           const DecoderOptions &options = {});

// The framing rule the choice's frames come in when the user chose none.
FrameRule defaultFrameRule(const DecoderChoice &choice);

// The length-field framing of a format that has a length field: where its frames end when
// nothing else marks it.
FrameRule lengthFieldRule(const UserFrameFormat &format);

} // namespace vexlor
