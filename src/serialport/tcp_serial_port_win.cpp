// Remote serial ports on Windows: not available. The remote backend is written on POSIX sockets
// (poll, eventfd/epoll for its wait); until it has a Winsock counterpart, naming a remote port
// fails at the open with a reason the user can read, and the names are still recognised
// (tcp_serial_port.cpp) so that they are never mistaken for local device paths.

#include "serialport/tcp_serial_port.h"

#include <windows.h>

namespace vexlor {

OpenedPort openTcpSerialPort(const std::string &device) {
    PortError error = portErrorOf(ERROR_NOT_SUPPORTED);
    error.detail = device + ": remote ports are not available in the Windows build";
    return {nullptr, std::move(error)};
}

} // namespace vexlor
