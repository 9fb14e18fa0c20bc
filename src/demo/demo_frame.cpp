/*
 * Converts between a Frame and its wire bytes. Both directions use frameChecksum, so a change to
 * the sum changes what is sent and what is accepted together.
 */
#include "demo/demo_frame.h"

namespace vexlor::demo {

std::uint8_t frameChecksum(std::uint8_t type, const std::vector<std::uint8_t> &payload) {
    unsigned sum = type + static_cast<unsigned>(payload.size());
    for (std::uint8_t b : payload) {
        sum += b;
    }
    // The outer cast matters when the sum is a multiple of 256: 0x100 - 0 becomes 0. For type 0x10
    // with no payload the sum is 0x10 and the checksum 0xF0.
    return static_cast<std::uint8_t>(0x100U - (sum & 0xFFU));
}

std::vector<std::uint8_t> encodeFrame(const Frame &frame) {
    std::vector<std::uint8_t> payload = frame.payload;
    if (payload.size() > kMaxFramePayload) {
        payload.resize(kMaxFramePayload);
    }
    // Built byte by byte: GCC 12 at -O2 misreads an insert after a braced initialiser as an
    // out-of-bounds copy (-Warray-bounds).
    std::vector<std::uint8_t> out;
    out.reserve(payload.size() + 5);
    out.push_back(kFrameSync1);
    out.push_back(kFrameSync2);
    out.push_back(frame.type);
    out.push_back(static_cast<std::uint8_t>(payload.size()));
    for (std::uint8_t b : payload) {
        out.push_back(b);
    }
    // Length and checksum both come from the cut payload, so an oversized frame still decodes,
    // only shorter.
    out.push_back(frameChecksum(frame.type, payload));
    return out;
}

std::optional<Frame> decodeFrame(const std::vector<std::uint8_t> &bytes) {
    // Five bytes is a frame with no payload; testing the size first keeps the fixed indexes below
    // in range.
    if (bytes.size() < 5 || bytes[0] != kFrameSync1 || bytes[1] != kFrameSync2) {
        return std::nullopt;
    }
    const std::size_t length = bytes[3];
    // The size must match exactly, so trailing bytes make the frame invalid just as missing ones
    // do.
    if (length > kMaxFramePayload || bytes.size() != 5 + length) {
        return std::nullopt;
    }
    Frame frame{bytes[2], std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end() - 1)};
    if (frameChecksum(frame.type, frame.payload) != bytes.back()) {
        return std::nullopt;
    }
    return frame;
}

} // namespace vexlor::demo
