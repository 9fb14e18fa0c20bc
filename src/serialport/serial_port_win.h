#pragma once
// Inside the Windows backend (and its tests) only: a Windows serial port, waitable by the port
// waiter, with its communications handle for the tests that check the driver's own view.

#include "serialport/serial_port_base.h"
#include "serialport/win_waitable.h"

namespace vexlor {

class WinSerialPort : public SerialPortBase, public WinWaitable {
public:
    // The port's file handle (a HANDLE), for tests that look at the driver's state directly.
    virtual void *commHandle() const = 0;
};

} // namespace vexlor
