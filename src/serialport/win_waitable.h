#pragma once
// What the Windows PortWaiter needs from a port: events to wait on while the port has no input
// or no room for output, and a way to end those waits. Every Windows backend's port implements
// it next to SerialPort, as every POSIX port implements PosixWaitable. Only Windows backend code
// includes this header.
//
// A serial port waits for input with an overlapped read that stays pending until a byte arrives
// (see serial_port_win.cpp); what that read brings in stays with the port for its next read().
// It has room for output while none of its own overlapped writes is in flight: the event of the
// write in flight is signalled when the driver has taken it.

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

    // The event (a HANDLE) that becomes signalled when the port has room for output again, or
    // null when it has room now (or a failure for its next write to report).
    virtual void *armWriteWait() = 0;
    // True when the port has room for output now. Never blocks; the write in flight, if any,
    // goes on.
    virtual bool collectWriteWait() = 0;

    // An event (a HANDLE) signalled when the port has seen something of its line to report
    // (SerialPort::takeLineReports), or null when it watches nothing of its line. The watch stays
    // armed between waits, so that nothing of the line is missed; a signalled event only ends
    // the wait, and the capture loop takes the reports after its reads, as on every pass.
    virtual void *armLineWait() { return nullptr; }

protected:
    ~WinWaitable() = default;
};

} // namespace vexlor
