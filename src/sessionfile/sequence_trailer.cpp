#include "sessionfile/sequence_trailer.h"

#include "sessionfile/session_header.h"

namespace vexlor {

void appendSequenceSection(const std::string &text, std::vector<TrailerSection> &sections) {
    if (!text.empty() && text.size() <= kMaxStoredSequences) {
        sections.push_back(TrailerSection{SectionTag::Sequences,
                                          std::vector<std::uint8_t>(text.begin(), text.end())});
    }
}

TrailerStatus SequenceSectionReader::read(TrailerCursor &body, std::int32_t, bool take) {
    const std::uint64_t size = body.left();
    if (size == 0 || size > kMaxStoredSequences) {
        return TrailerStatus::BadSequences;
    }
    std::string text;
    if (take) {
        text.reserve(static_cast<std::size_t>(size));
    }
    for (std::uint64_t i = 0; i < size; ++i) {
        std::uint8_t byte = 0;
        if (!body.byte(byte)) {
            return TrailerStatus::BadSequences;
        }
        if ((byte < 0x20 && byte != '\n' && byte != '\t' && byte != '\r') || byte == 0x7F) {
            return TrailerStatus::BadSequences;
        }
        if (take) {
            text.push_back(static_cast<char>(byte));
        }
    }
    if (take) {
        text_ = std::move(text);
    }
    return TrailerStatus::Ok;
}

SequencesRead readSequenceTrailer(TrailerBytes &bytes, std::int32_t logLength) {
    SequencesRead result;
    SequenceSectionReader reader(result.text);
    TrailerSectionReader *const readers[] = {&reader};
    const TrailerStatus status = readSessionTrailer(bytes, logLength, readers);
    result.status = status != TrailerStatus::Ok ? status : reader.status;
    return result;
}

SequencesRead readSequenceTrailer(const std::string &path, std::int32_t logLength) {
    FileTrailerBytes bytes(path, kSessionHeaderSize + static_cast<std::uint64_t>(logLength));
    return readSequenceTrailer(bytes, logLength);
}

} // namespace vexlor
