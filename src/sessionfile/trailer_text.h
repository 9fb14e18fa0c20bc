#pragma once
// Text kept in a trailer section (the framing rule, the decoder, the sequence file): a body of 1
// to largest bytes, each of which the section's own rule accepts. Read in one place so that every
// text section refuses a body the same way: empty, too long, cut short, or holding a byte its
// rule refuses, all give the section's own status for a bad body.

#include "sessionfile/session_trailer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vexlor {

// Whether byte may stand at index (0-based) of the body. Called once per byte, in order, so a
// rule may count (e.g. the line feeds it allows).
using TrailerTextRule = std::function<bool(std::uint8_t byte, std::uint64_t index)>;

// Reads the rest of body as text. bad: the status for a body that is not such text. With take
// the text goes to out; without, out is untouched and the body is only checked.
TrailerStatus readTrailerText(TrailerCursor &body, std::size_t largest,
                              const TrailerTextRule &allowed, TrailerStatus bad, bool take,
                              std::string &out);

// A section whose body is text.
TrailerSection textSection(SectionTag tag, const std::string &text);

} // namespace vexlor
