#pragma once
// How the capture gets a lost port back.

#include "serialport/serial_port.h"

#include <functional>
#include <memory>

namespace vexlor {

// Opens the same device again, configured as it was (settings, time-outs, purge): the port, or
// what failed while it is not back. It may take long (a remote host that does not answer holds it
// until the open's time-out), so the capture calls it on a thread of its own (reopen_attempt.h):
// it must own everything it uses, and it may still be running after the capture has been closed.
using PortReopener = std::function<OpenedPort()>;

} // namespace vexlor
