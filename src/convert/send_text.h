#pragma once
// The send line's text handling, without the controls: trimming, the reading of the text as
// bytes in each send mode, and the history rule. Plain functions on values.

#include "convert/send_mode.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

// text without its leading and trailing characters of codes 0 to 32.
std::string_view trimSendText(std::string_view text);

struct SendPlan {
    std::vector<std::uint8_t> bytes; // what goes to the port, in order; any number of bytes
    std::string sendText;            // the send line's text after the send, also the history entry
};

// Reads the send line's text (8-bit characters; the caller has already turned characters
// without an 8-bit code into bytes). Returns false, leaving plan alone, when the trimmed text is
// empty: nothing is sent and nothing changes.
// Ascii: the bytes are the trimmed text's characters; sendText is the text as typed, untrimmed.
// Hex: the trimmed text splits at each single space (two adjacent spaces give an empty token,
// the byte 0); each token gives HexToInt(token) & 255; sendText is the bytes as two upper-case
// digits joined by single spaces ("41 00 42").
// The caller hands the bytes to the send queue in blocks of at most 256.
bool planSend(std::string_view text, SendMode mode, SendPlan &plan);

// The send history after a send of text: text at the top, every later exact (case-sensitive)
// duplicate removed, the other entries in their order.
void addToSendHistory(std::vector<std::string> &history, const std::string &text);

} // namespace vexlor
