#pragma once
// Inside the Windows backend only: what the port waiter needs from a Windows serial port.
//
// A port waits for input with an overlapped read that stays pending until a byte arrives. The
// waiter asks the port to start that read and waits on its event together with its own wake
// event; whatever the read brings in is kept by the port and handed out by the next read().

#include "serialport/serial_port.h"

namespace vexlor {

class WinSerialPort : public SerialPort {
public:
    // Starts the waiting read unless input or a failure is already at hand. Returns the event
    // (a HANDLE) that the pending read signals, or null when the port is ready now.
    virtual void *armWait() = 0;
    // Ends the waiting read (cancelling it if still pending) and takes in what it brought. True
    // when the port has input or a failure to report.
    virtual bool collectWait() = 0;
};

} // namespace vexlor
