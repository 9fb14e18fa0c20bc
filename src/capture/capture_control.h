#pragma once
// Starting and stopping a window's capture thread. The window keeps its TSerial here together
// with LastLen; its timer and port session are passed in so that this stays free of any GUI.

#include <cstdint>
#include <functional>
#include <memory>

namespace vexlor {

class TSerial;
class PortSession;
struct SessionResult;

struct CaptureSlot {
    std::unique_ptr<TSerial> SerialThread;
    std::int32_t LastLen = -1;
    // The largest log the next TSerial asks for; 0: the full size. Tests set a small one to
    // reach the cap without gigabytes of traffic.
    std::int32_t maxLogSize = 0;
};

// LastLen := -1; releases an ended earlier TSerial; creates a new one (with maxLogSize);
// enables the timer.
void StartCapture(CaptureSlot &slot, const std::function<void(bool)> &enableTimer);

// Timer off; LastLen := -1; ClosePorts if active; then TSerial::stop. The TSerial and its log
// stay readable afterwards. Returns what closing the ports did (nothing when inactive).
SessionResult StopCapture(CaptureSlot &slot, PortSession &session,
                          const std::function<void(bool)> &enableTimer);

} // namespace vexlor
