#pragma once
// The kinds of section a session trailer holds (session_trailer.h), one tag each. This is the one
// place a kind is registered: a new kind adds its tag here, then a body codec and a
// TrailerSectionReader beside it (stamp_trailer.* does so for the capture times), and the save's
// sessionTrailerBytes() writes it.
//
// A tag is four ASCII letters stored as a little-endian u32, so a file's bytes show "TIME". A tag
// keeps its meaning forever: a body whose layout changes incompatibly gets a new tag, so that an
// older reader skips it instead of misreading it.

#include <cstdint>

namespace vexlor {

constexpr std::uint32_t sectionTagOf(const char (&letters)[5]) {
    return std::uint32_t{static_cast<unsigned char>(letters[0])} |
           std::uint32_t{static_cast<unsigned char>(letters[1])} << 8 |
           std::uint32_t{static_cast<unsigned char>(letters[2])} << 16 |
           std::uint32_t{static_cast<unsigned char>(letters[3])} << 24;
}

enum class SectionTag : std::uint32_t {
    Times = sectionTagOf("TIME"),       // the capture's times and port events
    FrameRule = sectionTagOf("FRAM"),   // the framing rule the log is viewed by
    DecoderUsed = sectionTagOf("DECO"), // the decoder the frames are read with
    LineEvents = sectionTagOf("LINE"),  // the ports' line events (line_trailer.h)
    Sequences = sectionTagOf("SEQU"),   // the sequence file in use, as text (sequence_trailer.h)
    Marks = sectionTagOf("MARK"),       // entries marked by answers (marks_trailer.h)
    // Line events of the kinds added after the first sixteen (a sent break), in the layout of
    // LINE: a reader that knows only those sixteen still takes LINE and skips this.
    LaterLineEvents = sectionTagOf("LINX"),
};

} // namespace vexlor
