/*
 * Keeps a text as one trailer section and reads it back under the same size limit, from trailer
 * bytes or from a session file.
 */
#include "sessionfile/sequence_trailer.h"

#include "sessionfile/session_header.h"
#include "sessionfile/trailer_text.h"

namespace vexlor {

void appendSequenceSection(const std::string &text, std::vector<TrailerSection> &sections) {
    // A text of exactly kMaxStoredSequences bytes is still stored; a longer one adds no section,
    // like an empty one.
    if (!text.empty() && text.size() <= kMaxStoredSequences) {
        sections.push_back(textSection(SectionTag::Sequences, text));
    }
}

TrailerStatus SequenceSectionReader::read(TrailerCursor &body, std::int32_t, bool take) {
    // A file's text: tabs and line ends, no other control character.
    const auto allowed = [](std::uint8_t byte, std::uint64_t) {
        // Bytes from 0x80 up pass, as UTF-8 needs them for characters beyond ASCII.
        return (byte >= 0x20 || byte == '\n' || byte == '\t' || byte == '\r') && byte != 0x7F;
    };
    return readTrailerText(body, kMaxStoredSequences, allowed, TrailerStatus::BadSequences, take,
                           text_);
}

SequencesRead readSequenceTrailer(TrailerBytes &bytes, std::int32_t logLength) {
    SequencesRead result;
    // The reader holds a reference to result.text, so result must outlive it.
    SequenceSectionReader reader(result.text);
    result.status = readOneSection(bytes, logLength, reader);
    return result;
}

SequencesRead readSequenceTrailer(const std::string &path, std::int32_t logLength) {
    FileTrailerBytes bytes(path, kSessionHeaderSize + static_cast<std::uint64_t>(logLength));
    return readSequenceTrailer(bytes, logLength);
}

} // namespace vexlor
