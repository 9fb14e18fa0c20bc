/*
 * Turns a log cut into frames into a pcapng stream: the frames' bytes are read through the log
 * view and handed to a PcapngWriter, which batches them for the caller's write function. The port
 * is described before the first packet, because packets refer to it by the id that addInterface
 * returns. The file export runs the same streaming inside a whole-file write.
 */
#include "framing/pcapng_export.h"

#include "framing/pcapng_writer.h"
#include "sessionfile/replace_file.h"

#include <algorithm>

namespace vexlor {

PcapngPort pcapngPortOf(const PortConfig &config) {
    // Indexed by the numeric value of Parity, so the letters must keep the order of its
    // enumerators.
    static constexpr char kParityLetters[] = {'N', 'E', 'O'};
    std::string description = std::to_string(config.baudRate) + " baud, " +
                              std::to_string(config.dataBits) +
                              kParityLetters[static_cast<int>(config.parity)] + "1";
    if (!config.thru.none()) {
        description += ", thru " + config.thru.name;
    }
    return PcapngPort{config.port.none() ? "serial port" : config.port.name, description};
}

bool streamPcapng(LogView log, const FrameView &frames, std::int64_t originWallMicros,
                  const PcapngPort &port, const std::function<bool(std::string_view)> &write) {
    PcapngWriter writer(write, "Vexlor 2000");
    const std::uint32_t interface = writer.addInterface(port.name, port.description);
    for (std::int32_t f = 0; f < frames.count(); ++f) {
        const Frame frame = frames.frame(f);
        if (frame.end() > log.entries()) {
            break; // an index over a longer log than this view
        }
        const std::int64_t micros =
            originWallMicros + (frame.startMicros == Frame::kNoTime ? 0 : frame.startMicros);
        const PacketDirection direction =
            frame.received() ? PacketDirection::Inbound : PacketDirection::Outbound;
        const LoggedFrameBytes bytes(log, frame);
        // A frame of 70000 bytes becomes packets of 65535 and 4465 bytes, both with the frame's
        // start time and direction.
        for (std::int32_t from = 0; from < frame.count; from += kPcapngMaxPacketBytes) {
            const std::int32_t count = std::min(kPcapngMaxPacketBytes, frame.count - from);
            if (!writer.packet(interface, micros, direction, bytes, from, count)) {
                return false;
            }
        }
    }
    // Packets below the spill size are still in the writer's buffer here; without this call the
    // end of the log would not reach write.
    return writer.flush();
}

WriteResult exportPcapngFile(const std::string &path, LogView log, const FrameView &frames,
                             std::int64_t originWallMicros, const PcapngPort &port) {
    return writeWholeFile(path, [&](const PieceWriter &write) {
        return streamPcapng(log, frames, originWallMicros, port, write);
    });
}

} // namespace vexlor
