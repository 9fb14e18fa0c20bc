#pragma once
// What the Windows PortWaiter needs from a port: an event to wait on while the port has no input,
// and a way to end that wait. Every Windows backend's port implements it next to SerialPort, as
// every POSIX port implements PosixWaitable. Only Windows backend code includes this header.
//
// A serial port waits with an overlapped read that stays pending until a byte arrives (see
// serial_port_win.cpp); what that read brings in stays with the port for its next read().

namespace vexlor {

class WinWaitable {
public:
    // Gets ready to be waited for. Returns the event (a HANDLE) that becomes signalled when the
    // port has input or fails, or null when the port has input or a failure at hand now.
    virtual void *armWait() = 0;
    // Ends the wait armWait() started, whether or not its event was signalled. True when the
    // port now has input or a failure to report. Afterwards nothing of the wait is in flight, so
    // the host may reconfigure the port.
    virtual bool collectWait() = 0;

protected:
    ~WinWaitable() = default;
};

} // namespace vexlor
