#pragma once
// The sequence file in use, kept in a session file beside its log: one trailer section
// (session_trailer.h) whose body is the file's text as sequence_file.h writes it, 1 to
// kMaxStoredSequences bytes of UTF-8 (tabs and line feeds allowed, no other control
// character). A reader that predates the section passes over it; one that finds a body it
// cannot take leaves it out as BadSequences and loads the rest. What the text says is for the
// caller to read (parseSequenceText): this layer only keeps text, so a later item field costs an
// older reader only a notice about that line.

#include "sessionfile/session_trailer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlor {

inline constexpr std::size_t kMaxStoredSequences = 1024 * 1024;

// The section for text (none when it is empty), to add to a save's trailer.
void appendSequenceSection(const std::string &text, std::vector<TrailerSection> &sections);

class SequenceSectionReader final : public TrailerSectionReader {
public:
    explicit SequenceSectionReader(std::string &text)
        : text_(text) {}
    SectionTag tag() const override { return SectionTag::Sequences; }
    TrailerStatus read(TrailerCursor &body, std::int32_t logLength, bool take) override;

private:
    std::string &text_;
};

struct SequencesRead {
    std::string text;                             // empty: none stored
    TrailerStatus status = TrailerStatus::Absent; // Ok, Absent, or why it was left out
};

// The sequence text in a trailer: the bytes that follow a log of logLength bytes.
SequencesRead readSequenceTrailer(TrailerBytes &bytes, std::int32_t logLength);
// The same for the session file at path whose header states logLength.
SequencesRead readSequenceTrailer(const std::string &path, std::int32_t logLength);

} // namespace vexlor
