#pragma once
// What every backend's port keeps alike: the time-outs, the failure of the last call that failed,
// and the checks of a purge. A backend (a local device on POSIX or Windows, a remote port)
// derives from SerialPortBase and implements the rest of SerialPort plus clearQueues().
//
// - Time-outs are only kept here: each backend turns them into deadlines around its own calls
//   (read_deadline.h), so setting and getting them never fails.
// - The last error is one PortError (kind, code, detail), set by fail() and its kin and handed
//   out unchanged by lastError(); a success does not clear it.
// - purge() refuses flags outside the four kPurge* bits (InvalidSetting) and does nothing for
//   none; clearQueues() gets the rest.

#include "serialport/serial_port.h"

namespace vexlor {

class SerialPortBase : public SerialPort {
public:
    bool getTimeouts(Timeouts &timeouts) final;
    bool setTimeouts(const Timeouts &timeouts) final;
    bool purge(unsigned flags) final;
    PortError lastError() const final { return lastError_; }

protected:
    SerialPortBase() = default;

    const Timeouts &timeouts() const { return timeouts_; }

    // Clears and aborts what flags ask for (at least one kPurge* bit, none other); false with
    // the failure recorded.
    virtual bool clearQueues(unsigned flags) = 0;

    // Records a failure and returns false, so that a call can end with `return fail(...)`.
    bool fail(PortError error);
    bool fail(int code) { return fail(portErrorOf(code)); }
    bool fail(int code, std::string detail);
    // A read that fails after some bytes arrived returns them as a success: the failure is
    // recorded (and repeats, so the next call reports it). True when got > 0.
    bool failAfter(int got, PortError error);

private:
    Timeouts timeouts_;
    PortError lastError_;
};

// The platform's code for a setting or an argument the port cannot take (EINVAL on POSIX).
int invalidSettingCode();

} // namespace vexlor
