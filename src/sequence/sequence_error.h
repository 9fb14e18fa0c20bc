#pragma once
// SequenceError: why a send item, an answer rule or a line of a sequence file was refused, as a
// value: the kind, where in the text it was found, and a sentence for the user.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexlor {

enum class SequenceErrorKind : std::uint8_t {
    None,
    OddHexDigits,  // a hex byte of one digit ("0" of "01 0 03"), or "\x" without two digits
    BadHexDigit,   // a character that is not a hex digit in hex text
    UnknownEscape, // a backslash before a character that names no escape ("\q")
    Empty,         // an item or a match without any byte
    BadRegex,      // a regular expression that does not compile
    BadRepeat,     // a repeat of 0 ms, or a count without an interval
    BadChecksum,   // a checksum name the catalogue does not know
    BadField,      // an unknown or malformed field of a sequence file line
    DuplicateName, // a second item of the same name
    UnknownItem,   // a rule whose reply names no item
    TooLong,       // more bytes than an item or a match may have
};

struct SequenceError {
    SequenceErrorKind kind = SequenceErrorKind::None;
    // Where the fault was found: the character's offset in the text it was read from (0-based).
    std::size_t position = 0;
    std::string reason; // a sentence for the user, without the position
    bool failed() const { return kind != SequenceErrorKind::None; }
};

// "at character N: reason" (N 1-based), for messages.
std::string describe(const SequenceError &error);

} // namespace vexlor
