/*
 * Builds pcapng blocks in a string buffer and hands it to a sink once a packet brings it to 256
 * KiB. A block states its total length at its start and again at its end, so the length is summed
 * from padded sizes before the fields are written, and a change to a block's fields must change
 * that sum too. The constructor writes the section header, interfaces come next, then packets, and
 * a closing flush() delivers the rest. A sink failure is remembered, and nothing more is sent
 * after it.
 */
#include "framing/pcapng_writer.h"

#include "framing/frame_index.h"

namespace vexlor {
namespace {

constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 1;
constexpr std::uint32_t kEnhancedPacket = 6;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t kOptEnd = 0;
constexpr std::uint16_t kShbUserApplication = 4;
constexpr std::uint16_t kIfName = 2;
constexpr std::uint16_t kIfDescription = 3;
constexpr std::uint16_t kIfTimeResolution = 9;
constexpr std::uint16_t kEpbFlags = 2;
constexpr std::size_t kSpillBytes = 256 * 1024;

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
std::size_t padded(std::size_t size) {
    return (size + 3) & ~std::size_t{3};
}

// Bytes of an option with its header and padding.
std::size_t optionBytes(std::string_view value) {
    return 4 + padded(value.size());
}

} // namespace

PcapngWriter::PcapngWriter(Sink sink, const std::string &application)
    : sink_(std::move(sink)) {
    // Room for a buffer just under the spill size plus one full packet block, so adding that block
    // needs no reallocation.
    buffer_.reserve(kSpillBytes + kPcapngMaxPacketBytes + 256);
    const auto total =
        static_cast<std::uint32_t>(28 + optionBytes(application) + 4 /* end of options */);
    put32(kSectionHeader);
    put32(total);
    put32(kByteOrderMagic);
    put16(1);          // major version
    put16(0);          // minor version
    put32(0xFFFFFFFF); // section length unknown: the file is streamed
    put32(0xFFFFFFFF);
    option(kShbUserApplication, application);
    // Option code 0 and length 0, two bytes each, written as one 32-bit zero.
    put32(kOptEnd);
    put32(total);
}

std::uint32_t PcapngWriter::addInterface(const std::string &name, const std::string &description) {
    const char resolution[1] = {6}; // microseconds
    const auto total = static_cast<std::uint32_t>(
        20 + optionBytes(name) + optionBytes(description) + optionBytes({resolution, 1}) + 4);
    put32(kInterfaceDescription);
    put32(total);
    put16(kPcapngLinkTypeUser0);
    put16(0); // reserved
    put32(0); // snap length: none
    option(kIfName, name);
    option(kIfDescription, description);
    option(kIfTimeResolution, {resolution, 1});
    put32(kOptEnd);
    put32(total);
    return interfaces_++;
}

bool PcapngWriter::packet(std::uint32_t interface, std::int64_t wallMicros,
                          PacketDirection direction, const LoggedFrameBytes &bytes,
                          std::int32_t from, std::int32_t count) {
    if (failed_) {
        return false;
    }
    const auto size = static_cast<std::uint32_t>(count);
    // Seven 32-bit fields precede the data, so a 5-byte packet takes 28 + 8 + 8 + 4 + 4 = 52
    // bytes.
    const auto total = static_cast<std::uint32_t>(28 + padded(size) + 8 /* flags */ + 4 + 4);
    const auto micros = static_cast<std::uint64_t>(wallMicros < 0 ? 0 : wallMicros);
    put32(kEnhancedPacket);
    put32(total);
    put32(interface);
    // The upper half of the time goes first, although each half is little-endian in itself.
    put32(static_cast<std::uint32_t>(micros >> 32));
    put32(static_cast<std::uint32_t>(micros));
    put32(size); // captured
    put32(size); // on the wire
    const std::size_t at = buffer_.size();
    buffer_.resize(at + size);
    char *out = buffer_.data() + at;
    for (std::int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<char>(bytes[from + i]);
    }
    pad();
    put16(kEpbFlags);
    put16(4);
    put32(static_cast<std::uint32_t>(direction));
    put32(kOptEnd);
    put32(total);
    // Below the spill size nothing is sent, so true does not yet mean that the sink took this
    // packet.
    return buffer_.size() < kSpillBytes || spill();
}

bool PcapngWriter::flush() {
    return spill();
}

bool PcapngWriter::spill() {
    if (!failed_ && !buffer_.empty()) {
        failed_ = !sink_(buffer_);
    }
    buffer_.clear();
    return !failed_;
}

void PcapngWriter::put32(std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    buffer_.append(bytes, 4);
}

void PcapngWriter::put16(std::uint16_t value) {
    const char bytes[2] = {static_cast<char>(value), static_cast<char>(value >> 8)};
    buffer_.append(bytes, 2);
}

void PcapngWriter::option(std::uint16_t code, std::string_view value) {
    put16(code);
    // The length leaves out the padding, so that a reader can tell the value from the zeros after
    // it.
    put16(static_cast<std::uint16_t>(value.size()));
    buffer_.append(value);
    pad();
}

// Aligns the buffer's size, not the block's; both agree because blocks are multiples of four bytes
// and the buffer is emptied only between blocks.
void PcapngWriter::pad() {
    buffer_.append(padded(buffer_.size()) - buffer_.size(), '\0');
}

} // namespace vexlor
