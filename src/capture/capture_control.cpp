#include "capture/capture_control.h"

#include "capture/port_session.h"
#include "capture/serial.h"

namespace vexlor {

void StartCapture(CaptureSlot &slot, const std::function<void(bool)> &enableTimer) {
    slot.LastLen = -1;
    // An earlier object (its loop ended by StopCapture) is released before the new one starts.
    slot.SerialThread.reset();
    slot.SerialThread = slot.maxLogSize > 0 ? std::make_unique<TSerial>(slot.maxLogSize)
                                            : std::make_unique<TSerial>();
    if (enableTimer) {
        enableTimer(true);
    }
}

SessionResult StopCapture(CaptureSlot &slot, PortSession &session,
                          const std::function<void(bool)> &enableTimer) {
    if (enableTimer) {
        enableTimer(false);
    }
    slot.LastLen = -1;
    TSerial *serial = slot.SerialThread.get();
    SessionResult closed;
    if (serial == nullptr) {
        return closed;
    }
    // The session closes the ports; the stop then finds the loop inactive.
    if (serial->active()) {
        closed = session.ClosePorts(*serial);
    }
    serial->stop();
    return closed;
}

} // namespace vexlor
