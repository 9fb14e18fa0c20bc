#pragma once
// The binary frames of the demo device's little protocol:
//   0xAA 0x55, type, length n (0..64), n payload bytes, checksum
// where the checksum is the two's complement of the byte sum of type, length and payload, so that
// type + length + payload + checksum is 0 modulo 256.

#include <cstdint>
#include <optional>
#include <vector>

namespace vexlor::demo {

inline constexpr std::uint8_t kFrameSync1 = 0xAA;
inline constexpr std::uint8_t kFrameSync2 = 0x55;
inline constexpr std::size_t kMaxFramePayload = 64;

// Frame types. Requests come from the host, the others from the device.
inline constexpr std::uint8_t kFrameMeasurement = 0x01; // unsolicited sample
inline constexpr std::uint8_t kFrameStatus = 0x02;      // unsolicited status
inline constexpr std::uint8_t kFramePollRequest = 0x10; // host asks for one sample
inline constexpr std::uint8_t kFramePollReply = 0x90;   // device answers a poll
inline constexpr std::uint8_t kFrameNak = 0x7F;         // device refuses a bad frame

struct Frame {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
};

std::uint8_t frameChecksum(std::uint8_t type, const std::vector<std::uint8_t> &payload);

// The wire bytes of a frame; payloads beyond kMaxFramePayload are cut to it.
std::vector<std::uint8_t> encodeFrame(const Frame &frame);

// Decodes one complete frame; nullopt when bytes are not exactly one valid frame.
std::optional<Frame> decodeFrame(const std::vector<std::uint8_t> &bytes);

} // namespace vexlor::demo
