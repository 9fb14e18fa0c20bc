#pragma once
// The lines "decode" and "capture --dump --decode" print per frame, and the words "export
// --decode" adds to a frame's first row.
//
// Text, one line per frame (fields split by " | " so that scripts can cut them):
//   +00:00:01.250000 >>> Slave 1: Read Holding Registers 0x006B, 3 registers | ok
//   +00:00:01.262000 <<< Slave 1: Read Holding Registers: 3 registers ... | ok, answer after 12.000
//   ms +00:00:02.100000 <<< Slave 1: ... | bad checksum: CRC does not match
// The time is the frame's start since the capture began ("-" without times), ">>>" transmitted
// and "<<<" received, then the summary and the verdict: "ok" or what is wrong; a request that got
// no answer adds "no response".
//
// JSON, one object per frame and line, for scripts:
//   {"frame":0,"time_us":1250000,"direction":"tx","length":8,"bytes":"01 03 00 6B 00 03 74 17",
//    "summary":"...","verdict":"ok","problem":"","role":"request","peer":1,"response_us":12000,
//    "unanswered":false,"fields":[{"name":"Slave","offset":0,"length":1,"value":"1",
//    "meaning":""}, ...]}
// time_us is null without times; peer is null when the frame has no partner.

#include <cstdint>
#include <string>

#include "decode/decoded_frame.h"
#include "decode/verdict_text.h"
#include "framing/frame_index.h"

namespace vexlor::cli {

std::string decodeTextLine(const Frame &frame, const FrameCheck &check,
                           const FrameDescription &description);

std::string decodeJsonLine(std::int32_t index, const Frame &frame, const LoggedFrameBytes &bytes,
                           const FrameCheck &check, const FrameDescription &description);

} // namespace vexlor::cli
