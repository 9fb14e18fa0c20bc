#pragma once
// --dump --frames: prints the capture log's frames as they close, in the rows of the export by
// frames (frame_rows.h), one line each. A frame is printed once it can no longer grow, so under a
// gap rule a frame shows when the next one begins; finish() prints the last one when the capture
// ends. The index follows the log as it grows: the cost of a print is that of the new bytes.
//
// With a decoder (--decode) each frame is printed as "decode" prints it (decode_lines.h) as it
// closes; a request whose time-out runs out later is printed once more then, with "no response".

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>

#include "capture/capture_log.h"
#include "decode/capture_decoding.h"
#include "decode/decoder_choice.h"
#include "framing/frame_index.h"
#include "sessionfile/log_export.h"

namespace vexlor::cli {

class FrameDump {
public:
    FrameDump(std::ostream &out, const FrameRule &rule, const LineTiming &timing, ExportTimes times,
              std::optional<DecoderChoice> decoder = std::nullopt);

    // Prints the frames closed since the last call. stamps taken after view.
    void print(const LogView &view, const StampView &stamps);
    // The log is final: prints the rest.
    void finish(const LogView &view, const StampView &stamps);

private:
    void printClosed(const LogView &view, const StampView &stamps);
    void printDecoded(const LogView &view, const StampView &stamps, bool final);

    std::ostream &out_;
    FrameIndex index_;
    ExportTimes times_;
    std::optional<std::int32_t> utcOffset_; // found once the capture has started
    std::int32_t printed_ = 0;              // frames
    std::unique_ptr<CaptureDecoding> decoding_;
};

} // namespace vexlor::cli
