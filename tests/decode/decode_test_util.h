#pragma once
// Frames for decoder tests: written as hex or text, owned by the test, handed to decoders as
// FrameBytes.

#include "convert/checksum.h"
#include "decode/decoder.h"

#include <cstdint>
#include <deque>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes hexToBytes(std::string_view hex) {
    Bytes bytes;
    std::istringstream in{std::string(hex)};
    std::string token;
    while (in >> token)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    return bytes;
}

inline Bytes textBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// address and PDU with their CRC-16/MODBUS appended, low byte first.
inline Bytes rtu(std::string_view hex) {
    Bytes bytes = hexToBytes(hex);
    const std::uint32_t crc = computeChecksum(ChecksumKind::Crc16Modbus, bytes);
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    return bytes;
}

// A capture's frames in the order they were recorded; the bytes stay where they are while
// frames are added.
class Capture {
public:
    void add(Bytes bytes, bool transmitted, std::int64_t startUs) {
        storage_.push_back(std::move(bytes));
        frames_.push_back({storage_.back(), transmitted, startUs});
    }
    const std::vector<FrameBytes> &frames() const { return frames_; }
    const FrameBytes &operator[](std::size_t i) const { return frames_[i]; }

private:
    std::deque<Bytes> storage_;
    std::vector<FrameBytes> frames_;
};

inline FrameDescription describeAlone(const Decoder &decoder, const FrameBytes &frame,
                                      const FrameCheck &check = {},
                                      const FrameBytes *request = nullptr) {
    FrameDescription out;
    decoder.describe(frame, check, request, out);
    return out;
}

// Only over a description that outlives the pointer: a temporary one would leave it dangling.
const DecodedField *findField(FrameDescription &&, std::string_view) = delete;
inline const DecodedField *findField(const FrameDescription &d, std::string_view name) {
    for (const DecodedField &f : d.fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

} // namespace vexlor::test
