#pragma once
// The sequence file: items and answer rules as plain text, one per line, for people to read and
// edit (the user guide's sequences page describes it for users).
//
//   # a comment; blank lines are ignored
//   item NAME = BODY [; FIELD=VALUE]...
//   answer FORMAT:MATCH => NAME [; FIELD=VALUE]...
//
// BODY is "hex:01 03 00 00 00 0A" or "text:PING\r\n" (everything up to the first " ; " that
// stands outside a \-escape, trimmed: a text that needs " ; " writes "\x3B"). NAME is free text
// without "=" and without spaces at its ends. Item fields: end=none|cr|lf|crlf,
// crc=NAME (the catalogue's names, checksum.h) with order=low-first|high-first, every=MS,
// count=N. Answer FORMAT is hex, text or regex; fields: delay=MS, once, mark, off.
// A rule may name an item defined later in the file.
//
// Loading never stops at a bad line: every good item and rule loads, every bad line is listed
// with its number and why. formatSequenceText() writes a set so that parseSequenceText() reads
// the same set back.

#include "sequence/sequence_set.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

struct SequenceLineError {
    std::size_t line = 0; // 1-based
    SequenceError error;  // position: within that line
};

struct SequenceFileRead {
    SequenceSet set;
    std::vector<SequenceLineError> errors;
    // Why the file itself could not be read (empty when it was): the path, and the system's
    // reason.
    std::string fileError;
};

SequenceFileRead parseSequenceText(std::string_view text);
std::string formatSequenceText(const SequenceSet &set);

// "line N: at character C: reason", one per error.
std::string describe(const SequenceLineError &error);

SequenceFileRead loadSequenceFile(const std::string &path);
// Writes the set to path as a whole (replacing the file at once); an empty string when saved,
// else the sentence that says why not.
std::string saveSequenceFile(const std::string &path, const SequenceSet &set);

} // namespace vexlor
