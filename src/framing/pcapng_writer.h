#pragma once
// PcapngWriter: the pcapng capture file format, block by block, as a stream.
//
// A file is a section header, then one interface description per interface, then packets. Every
// block is written little-endian, with the byte-order magic that says so; readers swap as needed.
// Packets are enhanced packet blocks with microsecond times (if_tsresol 6) and the direction in
// their flags. The link type is LINKTYPE_USER0 (147): no dissector claims it, so Wireshark and
// tshark show the bytes as they are, and a user who knows the protocol maps it to a dissector in
// Wireshark's DLT_USER table (e.g. Modbus RTU: "mbrtu").
//
// Blocks are collected in a buffer and handed to the sink in pieces of about 256 KiB, so the
// writer holds no more than that whatever the file's size. The first false from the sink stops
// the writer: every later call returns false.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vexlor {

class LoggedFrameBytes;

inline constexpr std::uint16_t kPcapngLinkTypeUser0 = 147;
// The most bytes in one packet: a longer frame is written as several packets in a row.
inline constexpr std::int32_t kPcapngMaxPacketBytes = 65535;

enum class PacketDirection : std::uint32_t { Inbound = 1, Outbound = 2 };

class PcapngWriter {
public:
    using Sink = std::function<bool(std::string_view)>;

    // Writes the section header naming application as the program that wrote the file.
    PcapngWriter(Sink sink, const std::string &application);

    // Describes the next interface; returns its id (0, 1, ...) for packet(). Only before the
    // first packet.
    std::uint32_t addInterface(const std::string &name, const std::string &description);

    // One packet of bytes (at most kPcapngMaxPacketBytes) at wallMicros since 1970-01-01 UTC.
    bool packet(std::uint32_t interface, std::int64_t wallMicros, PacketDirection direction,
                const LoggedFrameBytes &bytes, std::int32_t from, std::int32_t count);

    // Hands on what is buffered; false when the sink failed at any time.
    bool flush();

private:
    void put32(std::uint32_t value);
    void put16(std::uint16_t value);
    void option(std::uint16_t code, std::string_view value);
    void pad();
    bool spill();

    Sink sink_;
    std::string buffer_;
    std::uint32_t interfaces_ = 0;
    bool failed_ = false;
};

} // namespace vexlor
