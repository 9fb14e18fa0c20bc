/*
 * Turns a list of log entry indices into a trailer section and back. Writing first brings the list
 * into one form: sorted, without repeats, inside the log. Reading accepts only that form and
 * refuses the whole body otherwise. Both readMarksTrailer overloads end in the same reader, run by
 * readOneSection.
 */
#include "sessionfile/marks_trailer.h"

#include "sessionfile/session_header.h"
#include "sessionfile/trailer_bytes.h"

#include <algorithm>

namespace vexlor {
namespace {

void putU32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

} // namespace

void appendMarksSection(std::vector<std::int32_t> entries, std::int32_t logLength,
                        std::vector<TrailerSection> &sections) {
    // Two log bytes make one entry: a length of 7 gives 3 entries, 0 to 2, and a negative length
    // gives none.
    const std::int32_t count = std::max(logLength, 0) / 2;
    std::sort(entries.begin(), entries.end());
    // unique drops only neighbouring repeats, so the sort has to come first.
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    std::erase_if(entries, [count](std::int32_t e) { return e < 0 || e >= count; });
    if (entries.empty()) {
        return;
    }
    TrailerSection section{SectionTag::Marks, {}};
    putU32(section.body, static_cast<std::uint32_t>(entries.size()));
    for (std::int32_t entry : entries) {
        putU32(section.body, static_cast<std::uint32_t>(entry));
    }
    sections.push_back(std::move(section));
}

TrailerStatus MarksSectionReader::read(TrailerCursor &body, std::int32_t logLength, bool take) {
    std::uint64_t count = 0;
    // The count must match the body exactly: 3 entries need 12 more bytes. This also bounds the
    // reserve below.
    if (!body.unsignedLe(count, 4) || count * 4 != body.left()) {
        return TrailerStatus::BadMarks;
    }
    const auto entries = static_cast<std::uint64_t>(std::max(logLength, 0) / 2);
    std::vector<std::int32_t> read;
    if (take) {
        read.reserve(static_cast<std::size_t>(count));
    }
    std::uint64_t previous = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t entry = 0;
        // The first entry is not compared with previous, which starts at 0, because entry 0 is
        // valid.
        if (!body.unsignedLe(entry, 4) || entry >= entries || (i > 0 && entry <= previous)) {
            return TrailerStatus::BadMarks;
        }
        previous = entry;
        if (take) {
            read.push_back(static_cast<std::int32_t>(entry));
        }
    }
    if (take) {
        // Assigned only after every entry has passed, so a bad body leaves the caller's list
        // unchanged.
        entries_ = std::move(read);
    }
    return TrailerStatus::Ok;
}

MarksRead readMarksTrailer(TrailerBytes &bytes, std::int32_t logLength) {
    MarksRead result;
    MarksSectionReader reader(result.entries);
    result.status = readOneSection(bytes, logLength, reader);
    return result;
}

MarksRead readMarksTrailer(const std::string &path, std::int32_t logLength) {
    FileTrailerBytes bytes(path, kSessionHeaderSize + static_cast<std::uint64_t>(logLength));
    return readMarksTrailer(bytes, logLength);
}

} // namespace vexlor
