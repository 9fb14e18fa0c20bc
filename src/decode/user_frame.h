#pragma once
// User-defined frames: a device's own protocol described by its framing (start bytes, end
// bytes, a length field) and a checksum from the catalogue, saved by name as one line of text.
//
// Positions in a frame are byte indexes: 0, 1, ... from the first byte, or -1, -2, ... from the
// last byte (-1 is the last). A checksum covers the bytes from..to, both included, and sits at
// `at` in the order `bigEndian` says.
//
// The text form, one format per line:
//   NAME: start=AA 55; length=at 2 size 1 big counts after-field adjust 0;
//         checksum=crc-16/modbus over 0..-3 at -2 little; end=0D 0A; max=512
// (on one line). Every part but the name is optional; hex bytes are pairs of digits separated by
// spaces; "counts" is frame (the whole frame), after-field (the bytes after the length field)
// or payload (the bytes after the field up to the checksum and end bytes); adjust is added to
// the value read; max bounds the frame's length (default 4096), so a length field cannot make a
// frame of any size. Lines that are empty or start with '#' are ignored.

#include "convert/checksum.h"
#include "decode/decoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

enum class LengthCounts : std::uint8_t { Frame, AfterField, Payload };

struct LengthField {
    std::size_t offset = 0; // first byte of the field, from the frame's start
    std::size_t size = 1;   // 1, 2 or 4 bytes
    bool bigEndian = true;
    LengthCounts counts = LengthCounts::AfterField;
    std::int64_t adjust = 0; // added to the value read
    bool operator==(const LengthField &) const = default;
};

struct FrameChecksum {
    ChecksumKind kind = ChecksumKind::Sum8;
    std::int64_t from = 0; // first byte covered
    std::int64_t to = -2;  // last byte covered
    std::int64_t at = -1;  // first byte of the checksum
    bool bigEndian = false;
    bool operator==(const FrameChecksum &) const = default;
};

struct UserFrameFormat {
    std::string name; // no ':', ';' or line breaks; not empty
    std::vector<std::uint8_t> start;
    std::vector<std::uint8_t> end;
    std::optional<LengthField> length;
    std::optional<FrameChecksum> checksum;
    std::size_t maxLength = 4096; // bytes; 1 .. 65536
    bool operator==(const UserFrameFormat &) const = default;
};

// The format as one line of its text form (no line break), which parseUserFrame reads back equal.
std::string formatUserFrame(const UserFrameFormat &format);

struct UserFrameParse {
    std::optional<UserFrameFormat> format;
    std::string error; // what is wrong with the line, when format is empty
};

UserFrameParse parseUserFrame(std::string_view line);

struct UserFrameFile {
    std::vector<UserFrameFormat> formats; // the good lines, in order
    std::vector<std::string> errors;      // "line 3: ...", one per bad line
};

// A whole saved file: every good line loads even when others are bad.
UserFrameFile parseUserFrameFile(std::string_view text);

// Where the next frame of this format lies in bytes of one direction, read from their start:
// skip bytes come first (garbage, or start bytes whose length field is impossible), then length
// bytes of frame. complete is false when the bytes end before the frame does: wait for more
// (length is then what there is so far). A frame without its end bytes is cut at the format's
// largest length. A format with neither end bytes nor a length field cannot say where its
// frames end: the rest is one incomplete frame, for the line's silences to cut.
struct FrameExtent {
    std::size_t skip = 0;
    std::size_t length = 0;
    bool complete = false;
};

FrameExtent findUserFrame(const UserFrameFormat &format, std::span<const std::uint8_t> bytes);

// A decoder that checks frames against the format. Frames are independent: no state.
std::unique_ptr<Decoder> makeUserFrameDecoder(UserFrameFormat format);

} // namespace vexlor
