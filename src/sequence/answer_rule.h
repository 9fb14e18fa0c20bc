#pragma once
// Answer rules: "when the received data matches M, send item X after D ms".
//
// What a rule matches is written like an item's body: hex bytes, text with C escapes, or an
// ECMAScript regular expression over the received bytes taken as 8-bit characters (so "\x06"
// and "[\x80-\xFF]" name bytes). Only bytes received on the monitored port are matched; the
// bytes we transmit never are.
//
// A match is looked for in the stream of received bytes, across the chunks they were read in:
// hex and text anywhere, a regular expression within the last kRegexWindowBytes received. The
// bytes of a match are used up by it: the next match of the same rule starts after its last byte.

#include "sequence/send_item.h"

#include <cstdint>
#include <string>

namespace vexlor {

// The received bytes a regular expression is tried against, at most.
inline constexpr std::size_t kRegexWindowBytes = 2048;

enum class MatchFormat : std::uint8_t { Hex, Text, Regex };

struct AnswerRule {
    MatchFormat format = MatchFormat::Text;
    std::string match; // as the user writes it
    std::string reply; // the name of the item sent
    std::uint32_t delayMs = 0;
    bool once = false; // answers the first match only (until the rules are given again)
    bool mark = false; // also adds a mark to the log at the match's last byte
    bool enabled = true;
    bool operator==(const AnswerRule &) const = default;
};

// Checks the match alone: bytes for hex and text (not empty, at most kMaxItemBytes), a
// regular expression that compiles.
SequenceError checkMatch(MatchFormat format, const std::string &match);

// The words of the sequence file: "hex", "text", "regex".
std::string_view matchFormatName(MatchFormat format);

} // namespace vexlor
