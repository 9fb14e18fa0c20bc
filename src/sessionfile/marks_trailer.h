#pragma once
// Marks: log entries an answer rule marked ("mark", sequence/answer_rule.h), kept in a session
// file beside its log as one trailer section, so that a window can show them after loading.
//
// Body: the count (u32, little-endian), then each entry (u32, little-endian), strictly
// ascending, each below the log's entry count. A body that breaks any of that is left out as a
// whole (BadMarks) and the rest of the trailer loads; a reader that predates the section passes
// over it.

#include "sessionfile/session_trailer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexlor {

// The section for entries (none when empty). Entries at or beyond the log's end, and repeats,
// are left out, so what is written always reads back.
void appendMarksSection(std::vector<std::int32_t> entries, std::int32_t logLength,
                        std::vector<TrailerSection> &sections);

class MarksSectionReader final : public TrailerSectionReader {
public:
    explicit MarksSectionReader(std::vector<std::int32_t> &entries)
        : entries_(entries) {}
    SectionTag tag() const override { return SectionTag::Marks; }
    TrailerStatus read(TrailerCursor &body, std::int32_t logLength, bool take) override;

private:
    std::vector<std::int32_t> &entries_;
};

struct MarksRead {
    std::vector<std::int32_t> entries;            // ascending
    TrailerStatus status = TrailerStatus::Absent; // Ok, Absent, or why it was left out
};

MarksRead readMarksTrailer(TrailerBytes &bytes, std::int32_t logLength);
MarksRead readMarksTrailer(const std::string &path, std::int32_t logLength);

} // namespace vexlor
