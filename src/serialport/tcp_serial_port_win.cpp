// Remote serial ports on Windows: not available. The remote backend is written on POSIX sockets
// (poll, eventfd/epoll for its wait); until it has a Winsock counterpart, naming a remote port
// fails at the open with a reason the user can read, and the names are still recognised
// (tcp_serial_port.cpp) so that they are never mistaken for local device paths.

#include "serialport/tcp_serial_port.h"

#include <cerrno>

namespace vexlor {

std::unique_ptr<SerialPort> openTcpSerialPort(const std::string &device, int &error,
                                              std::string *detail) {
    error = ENOSYS;
    if (detail != nullptr) {
        *detail = device + ": remote ports are not available in the Windows build";
    }
    return nullptr;
}

} // namespace vexlor
