#pragma once
// Serial ports on other machines, reached over TCP from a serial-to-network server:
//
//   rfc2217://HOST:PORT  Telnet with the COM-PORT-OPTION: line settings, flow control, the modem
//                        lines and purges go to the server, which confirms what it did.
//   tcp://HOST:PORT      raw TCP: the bytes and nothing else. The line runs with whatever the
//                        server was configured with; settings given to the port are kept and
//                        reported back but never sent anywhere (remotePortNote() says so).
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets; PORT is a number. The host is
// resolved once per open and the connection goes only there. openSerialPort() hands these names
// to openTcpSerialPort(), so they work wherever a device is named.
//
// Errors (lastError(), and the error of the open) are the system's codes, errno values on POSIX
// and Windows error codes there (in brackets), with a sentence in their detail wherever the code
// alone would leave the user guessing:
// - ENODEV (ERROR_DEVICE_NOT_CONNECTED), kind DeviceGone: the connection is gone (closed or reset
//   by the server, or dead by keep-alive). It is the remote counterpart of an unplugged device;
//   the read or write that meets it fails and so does every later call.
// - EPROTO (ERROR_INVALID_DATA): the server broke the Telnet/COM-PORT framing (garbage,
//   flooding, overlong subnegotiation, a malformed reply); the connection is closed at the fault,
//   and nothing the server sent after it is delivered. The detail names the fault.
// - ETIMEDOUT (WSAETIMEDOUT): the open did not complete within 3 s (the name's look-up, the
//   connection and the set-up together: a window opens on its user-interface thread), or the
//   server did not confirm a setting.
// - EPROTONOSUPPORT (WSAEPROTONOSUPPORT): an rfc2217:// server that refuses the COM-PORT-OPTION.
// - EINVAL (ERROR_INVALID_PARAMETER), kind InvalidSetting: a malformed name, or settings the
//   option cannot express / the server did not take (the detail says which values the server
//   confirmed instead).
// - EBUSY (ERROR_BUSY), kind Busy: the same remote port is already open in this process.
// - ECONNRESET (WSAECONNRESET): the server closed the connection during the set-up.
// - ENOENT (WSAHOST_NOT_FOUND), kind NotFound: the host name does not resolve; the connect's own
//   code (ECONNREFUSED / WSAECONNREFUSED, ...) otherwise.

#include "serialport/serial_port.h"

#include <memory>
#include <optional>
#include <string>

namespace vexlor {

struct RemotePortName {
    bool telnet = true; // rfc2217:// (true) or tcp:// (false)
    std::string host;   // without brackets
    std::string port;   // decimal, 1..65535
};

// True when device starts with one of the remote schemes (any case), well-formed or not.
bool isRemotePortName(const std::string &device);

// The parts of a well-formed remote name; nothing when device is not one.
std::optional<RemotePortName> parseRemotePortName(const std::string &device);

// A sentence for the user about what a remote port does with line settings, or empty for names
// that are not remote ports.
std::string remotePortNote(const std::string &device);

// Connects to the server named by device (see above): the port, or null with an errno value and
// a sentence on what failed. Returns within about 3 s whatever the network does; a name's
// look-up given up on goes on, on a thread of its own, until the resolver answers.
OpenedPort openTcpSerialPort(const std::string &device);

} // namespace vexlor
