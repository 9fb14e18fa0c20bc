#pragma once
// A virtual port: a pseudo-terminal Vexlor makes for the program under test, named pty:PATH.
//
// Principles of operation
// - Vexlor opens a pseudo-terminal pair, keeps the master as this port and publishes the slave
//   under PATH as a symbolic link, so the program under test opens PATH as it would a device.
//   The slave is for the user alone (mode 0600); PATH is never under /dev and needs no root.
// - The link is Vexlor's for as long as the port is open: it is removed when the port closes
//   (a closing capture, a CLI stopped by its stop signals). A process that dies without closing
//   leaves it behind; such a stale link (to a /dev/pts terminal, with no Vexlor holding PATH) is
//   replaced at the next open. Anything else at PATH is left alone and the open refused, as is a
//   PATH in a directory that does not exist or may not be written, and a PATH another monitor
//   (of this process or another) holds. Nothing is deleted that Vexlor did not create.
// - The program may open and close PATH as often as it likes: Vexlor keeps a descriptor of the
//   slave itself, so the master never hangs up and its line settings stay between the
//   program's opens, as a real device's do. Bytes forwarded while no program has PATH open wait
//   in the terminal for the next program that opens it (the kernel keeps some tens of KB; beyond
//   that the port takes nothing and the forwarding buffer, then the undelivered count, apply).
// - Line settings the program makes on its end (tcsetattr) are signalled on the master (packet
//   mode with external processing) and offered through RequestsLineSettings: rate, stop bits
//   and flow control. A pseudo-terminal forces 8 data bits without parity on its slave, so the
//   program's data bits and parity cannot be seen; neither can its DTR/RTS changes (a
//   pseudo-terminal has no modem lines). A change is offered before any byte the program wrote
//   after it is read.
// - Settings given to the port (setLineSettings) are put on the slave as the program will find
//   them (rate, stop bits), so that a program that reads them sees the session's line.
// - On Windows a virtual port needs a virtual COM driver: the open fails and says so.

#include "serialport/serial_port.h"

#include <string>

namespace vexlor {

// True when device is a virtual port's name: "pty:" (in this case) and a path.
bool isVirtualPortName(const std::string &device);
// The PATH of a virtual port's name; empty for other names.
std::string virtualPortPath(const std::string &device);

// Makes the virtual port device names (see above): the port, or null and what failed, with a
// sentence in the error's detail for every refusal of PATH.
OpenedPort openVirtualPort(const std::string &device);

} // namespace vexlor
