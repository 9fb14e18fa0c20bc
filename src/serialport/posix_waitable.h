#pragma once
// What the POSIX PortWaiter needs from a port: a descriptor that poll() reports readable when
// the port has input (and with POLLHUP/POLLERR when it has failed). Every POSIX backend's port
// implements it next to SerialPort: a tty, a TCP socket, a test's fake. Only POSIX backend code
// includes this header.

namespace vexlor {

class PosixWaitable {
public:
    virtual int pollFd() const = 0;

protected:
    ~PosixWaitable() = default;
};

} // namespace vexlor
