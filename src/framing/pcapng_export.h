#pragma once
// The capture log as a pcapng file for Wireshark and tshark: one packet per frame (with the rule
// chunk, one per captured chunk), at the frame's start time in microseconds, on the interface of
// the monitored port (named after the port, its line settings in the description), with the
// direction in the packet flags: inbound = received from the monitored port, outbound =
// transmitted on it. A frame longer than kPcapngMaxPacketBytes goes out as several packets.
//
// The file is written as a stream through ReplaceFile (whole or not at all): memory use does not
// grow with the log. A log without times gives packets at its origin (the capture's start, or
// 1970 when even that is unknown).

#include "capture/capture_log.h"
#include "capture/capture_stamps.h"
#include "capture/port_config.h"
#include "framing/frame_index.h"
#include "sessionfile/file_error.h"

#include <functional>
#include <string>
#include <string_view>

namespace vexlor {

struct PcapngPort {
    std::string name;        // "COM1"
    std::string description; // "9600 baud, 8N1"
};

// The interface a capture's packets go on: the monitored port's name ("serial port" when there
// is none) and its line settings, with the thru port when there is one.
PcapngPort pcapngPortOf(const PortConfig &config);

// Streams the packets to write (pieces of about 256 KiB); false as soon as write fails.
bool streamPcapng(LogView log, const FrameView &frames, std::int64_t originWallMicros,
                  const PcapngPort &port, const std::function<bool(std::string_view)> &write);

WriteResult exportPcapngFile(const std::string &path, LogView log, const FrameView &frames,
                             std::int64_t originWallMicros, const PcapngPort &port);

} // namespace vexlor
