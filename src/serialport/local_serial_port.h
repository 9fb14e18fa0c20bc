#pragma once
// The devices of this machine, one backend per platform (serial_port_posix.cpp,
// serial_port_win.cpp). Only openSerialPort() calls it; a remote name is never handed here.

#include "serialport/serial_port.h"

#include <string>

namespace vexlor {

// Opens a local device by name with exclusive use, as openSerialPort() describes.
OpenedPort openLocalSerialPort(const std::string &device);

} // namespace vexlor
