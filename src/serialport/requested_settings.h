#pragma once
// A port whose far side asks for line settings: on a virtual port (virtual_port.h) the program
// under test sets its end of the pseudo-terminal up (tcsetattr) as it would a real device, and
// the capture loop makes the monitored device follow. A port implements this next to SerialPort;
// the capture loop finds it by dynamic_cast, so ports without a far side to follow cost nothing.

#include "serialport/serial_port.h"

namespace vexlor {

class RequestsLineSettings {
public:
    // Whether the far side changed its settings since the last take. Never blocks; cheap enough
    // to ask on every pass of a loop.
    virtual bool settingsRequested() const = 0;
    // The settings the far side asked for, as a change of current (the monitored device's
    // settings): the fields the far side can tell are replaced, the rest kept. Clears the
    // request.
    virtual LineSettings takeRequestedSettings(const LineSettings &current) = 0;

protected:
    ~RequestsLineSettings() = default;
};

} // namespace vexlor
