/*
 * Checks the rest of a section body byte by byte against the caller's rule, and packs text into a
 * section unchanged. The caller's string is assigned only after the last byte has passed.
 */
#include "sessionfile/trailer_text.h"

namespace vexlor {

TrailerStatus readTrailerText(TrailerCursor &body, std::size_t largest,
                              const TrailerTextRule &allowed, TrailerStatus bad, bool take,
                              std::string &out) {
    // The length is tested before reading, so the reserve below never exceeds largest.
    const std::uint64_t size = body.left();
    if (size == 0 || size > largest) {
        return bad;
    }
    std::string text;
    if (take) {
        text.reserve(static_cast<std::size_t>(size));
    }
    for (std::uint64_t i = 0; i < size; ++i) {
        std::uint8_t byte = 0;
        if (!body.byte(byte) || !allowed(byte, i)) {
            return bad;
        }
        if (take) {
            text.push_back(static_cast<char>(byte));
        }
    }
    if (take) {
        out = std::move(text);
    }
    return TrailerStatus::Ok;
}

TrailerSection textSection(SectionTag tag, const std::string &text) {
    return TrailerSection{tag, std::vector<std::uint8_t>(text.begin(), text.end())};
}

} // namespace vexlor
