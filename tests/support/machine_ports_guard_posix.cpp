// Linked into every test program: a test program started by hand (not by ctest, which sets the
// same variables) must not find the machine's own serial ports either. Discovery would hand out
// /dev/ttyS0 as COM1, and on many machines that is the system console; a test that forgot to map
// its COM port would then open it. Paths that do not exist give discovery an empty machine, and
// the settings folder keeps the user's settings out of reach.

#include <cstdlib>

namespace {

struct MachinePortsGuard {
    MachinePortsGuard() {
        if (std::getenv("VEXLOR_SYS_ROOT") != nullptr &&
            std::getenv("VEXLOR_DEV_ROOT") != nullptr) {
            return; // chosen by whoever started the program (ctest, or a test's own tree)
        }
        ::setenv("VEXLOR_SYS_ROOT", "/nonexistent/vexlor-tests/sys", 1);
        ::setenv("VEXLOR_DEV_ROOT", "/nonexistent/vexlor-tests/dev", 1);
        ::setenv("XDG_CONFIG_HOME", "/nonexistent/vexlor-tests/config", 1);
    }
};

const MachinePortsGuard guard;

} // namespace
