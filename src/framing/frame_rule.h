#pragma once
// How the capture log is cut into frames (messages) instead of fixed rows.
//
// A rule is one of
//   chunk          a frame per captured chunk (the bytes one read delivered): the log as it came,
//   gap=N ms       a frame ends where the line was quiet for at least N milliseconds,
//   gap=N chars    the same, in character times of the line's settings (bits per character: one
//                  start bit, the data bits, the parity bit if any and the stop bits),
//   modbus         gap=3.5 chars, the silence that separates Modbus RTU frames,
//   delim=HEX      a frame ends with these bytes (one or more, e.g. 0A or 0D0A), which it keeps,
//   length=N       a frame ends after N bytes,
//   field=OFFSET:SIZE:be|le:frame|after|payload[:adjust=N][:tail=N][:max=N][:start=HEX]
//                  a frame says its own length in a field: SIZE bytes (1, 2 or 4) at OFFSET in
//                  the order given, counting the whole frame, the bytes after the field, or the
//                  payload (the bytes after the field less the tail, e.g. a checksum), plus
//                  adjust. With start bytes a frame begins with them and what comes between
//                  frames is a frame of its own (at most max bytes a piece); a field whose
//                  length is impossible (shorter than the header, longer than max, default
//                  4096) makes its first byte such garbage and the search goes on from the next.
// Whatever the rule, a change of direction always starts a new frame.
//
// The rule is a plain value: parsing it needs nothing but its text, and the window, the exports
// and the command-line tool share the one parser and its messages.

#include "capture/port_config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

enum class FrameRuleKind { Chunk, GapMillis, GapChars, Delimiter, Length, LengthField };

enum class FieldCounts : std::uint8_t { Frame, AfterField, Payload };

// FrameRuleKind::LengthField: where a frame's length field is and what it counts.
struct LengthFieldRule {
    std::vector<std::uint8_t> start; // bytes a frame begins with, 0 to kMaxDelimiterBytes
    std::int32_t offset = 0;         // of the field, from the frame's first byte
    std::int32_t size = 1;           // 1, 2 or 4 bytes
    bool bigEndian = true;
    FieldCounts counts = FieldCounts::AfterField;
    std::int64_t adjust = 0;       // added to the value read
    std::int32_t tail = 0;         // Payload: the bytes after the payload
    std::int32_t maxLength = 4096; // 1 .. 65536

    // The frame's length as the field says it, given the field's value.
    std::int64_t frameLength(std::uint32_t value) const;
    // The bytes before the length is known: the start bytes and the field.
    std::int32_t headerLength() const;
    bool operator==(const LengthFieldRule &) const = default;
};

struct FrameRule {
    FrameRuleKind kind = FrameRuleKind::Chunk;
    double gap = 0;                      // GapMillis: milliseconds; GapChars: character times
    std::vector<std::uint8_t> delimiter; // Delimiter: 1 to kMaxDelimiterBytes bytes
    std::int32_t length = 0;             // Length: entries per frame, > 0
    bool modbus = false;                 // GapChars written as the "modbus" preset
    LengthFieldRule field;               // LengthField

    // Gap rules measure quiet time, which needs the chunks' times.
    bool needsTimes() const {
        return kind == FrameRuleKind::GapMillis || kind == FrameRuleKind::GapChars;
    }
    bool operator==(const FrameRule &) const = default;
};

inline constexpr std::size_t kMaxDelimiterBytes = 16;
inline constexpr double kModbusGapChars = 3.5;

// The forms a rule is written in, for messages and help texts.
inline constexpr const char *kFrameRuleForms =
    "chunk, gap=Nms, gap=Nchars, modbus, delim=HEX (e.g. 0D0A), length=N, "
    "field=OFFSET:SIZE:be|le:frame|after|payload[:adjust=N][:tail=N][:max=N][:start=HEX]";

struct FrameRuleParse {
    std::optional<FrameRule> rule;
    std::string error; // when rule is empty: what is wrong, ending with the accepted forms
};

// Reads a rule as the user writes it: "chunk", "gap=20ms", "gap=20 ms", "gap=3.5chars",
// "modbus", "delim=0A", "delim=0D0A", "delim=0D 0A", "length=8",
// "field=2:1:be:payload:tail=1:start=AA55" (case does not matter). Numbers
// must be positive and finite (a gap of at most an hour or a million characters, a length below
// the largest log); hex digits come in pairs.
FrameRuleParse parseFrameRule(std::string_view text);

// The rule written back in the first of its forms above ("gap=3.5chars", "delim=0D0A").
std::string frameRuleText(const FrameRule &rule);

// The line's pace: what a character costs on the wire.
struct LineTiming {
    std::uint32_t baudRate = 115200;
    int bitsPerChar = 10; // start + data + parity + stop bits
    double charMicros() const { return bitsPerChar * 1e6 / baudRate; }
    bool operator==(const LineTiming &) const = default;
};

LineTiming lineTimingOf(std::uint32_t baudRate, int dataBits, Parity parity, int stopBits = 1);

// The quiet time in microseconds that ends a frame under a gap rule (at least 1; character times
// rounded up to the next microsecond); none for the other rules.
std::optional<std::int64_t> gapThresholdMicros(const FrameRule &rule, const LineTiming &timing);

} // namespace vexlor
