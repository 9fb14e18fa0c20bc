#pragma once
// What the POSIX PortWaiter needs from a port: a descriptor that poll() reports readable when
// the port has input (and with POLLHUP/POLLERR when it has failed). Every POSIX backend's port
// implements it next to SerialPort: a tty, a TCP socket, a test's fake. Only POSIX backend code
// includes this header.

namespace vexlor {

class PosixWaitable {
public:
    virtual int pollFd() const = 0;
    // The descriptor poll() reports writable when the port has room for output. The same as
    // pollFd() unless the port's input readiness is a descriptor of its own (a set over a socket
    // and a signal of buffered input, which only ever polls readable).
    virtual int pollOutputFd() const { return pollFd(); }
    // A descriptor poll() reports readable while line reports (SerialPort::takeLineReports) wait,
    // which the port's takeLineReports empties; -1 for a port whose line changes arrive with its
    // input or never. Watched only while the port's input is.
    virtual int pollLineFd() const { return -1; }

protected:
    ~PosixWaitable() = default;
};

} // namespace vexlor
