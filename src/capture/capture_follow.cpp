// The capture loop's following of the line settings a program sets on a virtual thru port.

#include "capture/serial.h"

#include "serialport/requested_settings.h"

namespace vexlor {

void TSerial::followRequestedSettings(SerialPort *port, SerialPort *thru) {
    auto *requests = dynamic_cast<RequestsLineSettings *>(thru);
    if (requests == nullptr || !requests->settingsRequested()) {
        return;
    }
    LineSettings current;
    if (port == nullptr || !port->getLineSettings(current)) {
        // No device to follow (lost): the request is dropped; the program sets its line again
        // when it opens the port once more, as programs do.
        requests->takeRequestedSettings(LineSettings{});
        return;
    }
    PortStateEvent event;
    event.kind = PortStateEvent::SettingsFollowed;
    event.role = PortRole::Monitored;
    event.when = std::chrono::system_clock::now();
    event.settings = requests->takeRequestedSettings(current);
    if (event.settings == current) {
        return; // the program set what the device has already
    }
    if (!port->setLineSettings(event.settings)) {
        event.error = port->lastError();
    } else {
        // The program's flow control may have moved our DTR or RTS on the device: recorded as
        // the open records them.
        constexpr std::uint32_t kOutputs = lineflag::kDtrControlMask | lineflag::kRtsControlMask;
        if ((event.settings.flags & kOutputs) != (current.flags & kOutputs)) {
            noteOutputs(PortRole::Monitored, *port);
        }
    }
    postEvent(event);
}

} // namespace vexlor
