#include "capture/capture_control.h"

#include "capture/port_session.h"
#include "capture/serial.h"

namespace vexlor {

void StartCapture(CaptureSlot &slot, const std::function<void(bool)> &enableTimer) {
    slot.LastLen = -1;
    // An earlier object (its loop ended by StopCapture) is released before the new one starts.
    slot.SerialThread.reset();
    slot.SerialThread = std::make_unique<TSerial>();
    if (enableTimer) {
        enableTimer(true);
    }
}

void StopCapture(CaptureSlot &slot, PortSession &session,
                 const std::function<void(bool)> &enableTimer, const MessagePump &pump) {
    if (enableTimer) {
        enableTimer(false);
    }
    slot.LastLen = -1;
    TSerial *serial = slot.SerialThread.get();
    if (serial == nullptr) {
        return;
    }
    if (serial->Active.load()) {
        session.ClosePorts(*serial);
    }
    // A loop that has already ended would never acknowledge a second request: skip to the join.
    if (!serial->finished()) {
        serial->StopRequest.store(true);
        serial->wake();
        waitUntil([serial] { return !serial->StopRequest.load() || serial->finished(); }, pump);
    }
    serial->waitFor();
}

} // namespace vexlor
