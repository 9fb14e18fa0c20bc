#pragma once
// What a decoder reads and what it says about one frame.
//
// A capture is cut into frames before decoding (by gaps, delimiters or a user-defined format);
// a decoder sees one frame at a time as a FrameBytes: its bytes, its direction and the time of
// its first byte. FrameBytes only borrows the bytes; they must stay valid for the call.
//
// Decoding has two levels, so that a whole capture can be judged quickly and words are only made
// for the frames someone looks at:
// - FrameCheck (per frame, in capture order, no allocation): the verdict, the frame's role in a
//   request/response exchange and its link to the other frame of the exchange;
// - FrameDescription (on demand, any frame, any order): a one-line summary and the list of
//   fields with their byte ranges, for a detail view or a printed line.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

struct FrameBytes {
    std::span<const std::uint8_t> bytes;
    bool transmitted = false; // sent through the monitored port (red); false: received (green)
    std::int64_t startUs = 0; // time of the first byte, microseconds on the capture's clock
};

enum class Verdict : std::uint8_t {
    Ok,
    BadChecksum, // well formed, but its checksum does not match its contents
    Malformed,   // does not have the protocol's shape (truncated, bad escape, bad length ...)
    Unexpected,  // well formed, but out of place (a response no request asked for, a wrong echo)
    LineError,   // a byte arrived damaged (a parity or framing error), whatever its shape says
};

// "ok", "bad checksum", "malformed", "unexpected", "line error".
std::string_view verdictName(Verdict verdict);

enum class FrameRole : std::uint8_t { None, Request, Response };

inline constexpr std::int64_t noFrame = -1;

struct FrameCheck {
    Verdict verdict = Verdict::Ok;
    FrameRole role = FrameRole::None;
    // Why the verdict is not ok, in a few words ("CRC does not match"); a static text, empty
    // when ok.
    std::string_view problem;
    // For a response: the index of the request it answers, and the time from the request's
    // first byte to its own first byte. For a request: the index of its response once known.
    std::int64_t peer = noFrame;
    std::int64_t responseUs = 0;
    // A request that got no response within the decoder's time-out (or before the next request
    // of the same sender took its place).
    bool unanswered = false;
};

// A frame that needs a look: its verdict is not ok, or it is a request that got no response.
inline bool isBadFrame(const FrameCheck &check) {
    return check.verdict != Verdict::Ok || check.unanswered;
}

struct DecodedField {
    std::string name;       // "Starting address"
    std::size_t offset = 0; // first byte of the field in the frame
    std::size_t length = 0; // bytes the field covers in the frame (0: implied by the frame)
    std::string value;      // "107"
    std::string meaning;    // "Read Holding Registers", "" when the value says it all
};

struct FrameDescription {
    std::string summary; // one line, no line breaks
    std::vector<DecodedField> fields;
};

} // namespace vexlor
