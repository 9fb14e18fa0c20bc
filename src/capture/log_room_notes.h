#pragma once
// What a user is told when the address space leaves the capture less room than usual: a
// smaller largest log, fewer capture times, or none, or no capture thread at all. The window shows
// each once in a notice (first letter raised), the command-line tool prints them at the start after
// its name.
//
// Each call returns the sentence without a final full stop, or an empty string when there is
// nothing to tell.

#include "capture/capture_log.h"
#include "capture/serial.h"

#include <string>

namespace vexlor {

// The log's own room: none at all, or a largest size below the usual one.
std::string logRoomNote(const CaptureLog &log);

// The times' room, for a log that has room of its own: no times at all, or fewer stamps than
// the log has entries.
std::string stampRoomNote(const CaptureLog &log);

} // namespace vexlor

namespace vexlor {

// The capture thread itself: the system refused to start it, so nothing is captured.
std::string captureThreadNote(const TSerial &serial);

} // namespace vexlor
