#pragma once
// The capture's sequence options and the send command's, and how they become the core's items
// and rules: --sequences FILE with --send/--repeat NAME, and the quick forms without a file
// (--answer MATCH REPLY, --send-text, --send-hex with --every and --count).
//
// The quick forms:
//   MATCH  hex:01 03 ...  |  text:PING\r\n  |  regex:EXPR
//   REPLY  hex:...  |  text:...   optionally ending in +CHECKSUM, a name of the catalogue
//          written without '-' and '/' (crc16modbus, crc16ccittfalse, crc32, sum8, ...),
//          appended low byte first (as Modbus RTU sends its CRC)
// Parsing checks the words (exit 2 with the accepted forms); the file is read when the command
// runs.

#include "sequence/sequence_set.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexlor::cli {

struct SequenceOptions {
    std::string file;                                         // --sequences
    std::vector<std::string> sendOnce;                        // --send NAME
    std::vector<std::string> repeat;                          // --repeat NAME
    std::vector<std::pair<std::string, std::string>> answers; // --answer MATCH REPLY
    std::optional<SendItem> quick;                            // --send-text / --send-hex
    std::optional<std::uint32_t> everyMs;                     // --every
    std::optional<std::uint32_t> count;                       // --count
    bool any() const {
        return !file.empty() || !sendOnce.empty() || !repeat.empty() || !answers.empty() ||
               quick.has_value();
    }
};

// The accepted forms, for the messages of a refusal.
inline constexpr const char *kMatchForms = "hex:01 03 ..., text:PING\\r\\n or regex:EXPR";
inline constexpr const char *kReplyForms =
    "hex:01 03 ... or text:PONG\\r\\n, optionally ending in +crc16modbus (or another "
    "checksum: +sum8, +xor8, +crc8, +crc16ccittfalse, +crc16xmodem, +crc32)";

// "hex:..." etc. as a rule's match; an empty string when it reads, else why not.
std::string parseQuickMatch(const std::string &text, AnswerRule &rule);
// "text:...+crc16modbus" as an item; an empty string when it reads, else why not.
std::string parseQuickReply(const std::string &text, SendItem &item);
// "HEX" or "TEXT" of --send-hex/--send-text as an item named "send".
std::string parseQuickSend(const std::string &text, bool hex, SendItem &item);

// What a capture does with its sequence options: the set (the file's, then the quick forms'),
// the items to send once at the start and those to repeat, by name.
struct CaptureSequences {
    SequenceSet set;
    std::vector<std::string> sendOnce;
    std::vector<std::string> repeat;
    std::vector<std::string> warnings; // the file's bad lines, which did not load
    std::string error;                 // the file cannot be read, or a name is not in it
};
CaptureSequences captureSequencesOf(const SequenceOptions &options);

} // namespace vexlor::cli
