#pragma once
// The words for a frame's check, the same wherever they are shown: the lines of vexlor-cli's
// decode and export, the log view's tooltip and the window's detail pane.

#include "decode/decoded_frame.h"

#include <string>

namespace vexlor {

// "ok", "bad checksum: CRC does not match", "ok, no response", "ok, answer after 12.000 ms".
std::string verdictText(const FrameCheck &check);

// The frame's part in an exchange, with the other frame's number (counted from 0, as
// vexlor-cli counts frames) and the response time: "Request, answered by frame 8 after 12.000 ms",
// "Response to frame 7 after 12.000 ms", "Request, no response within the time-out",
// "Request, no response yet"; empty for a frame outside exchanges.
std::string exchangeText(const FrameCheck &check);

} // namespace vexlor
