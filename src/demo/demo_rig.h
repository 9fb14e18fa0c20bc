#pragma once
// The built-in demo: pseudo-terminals stand in for COM1 and COM2 for the life of a DemoRig.
// Behind COM1 a simulated device sends a varied stream (text lines, binary frames, bursts and
// pauses) and answers what it receives; behind COM2 a simulated host talks to "the device", so a
// thru session between COM1 and COM2 shows traffic both ways without hardware.
//
// The window and the command-line tool open their ports through the rig's opener(), which puts
// its pseudo-terminals behind the names COM1 and COM2 whatever those are assigned to otherwise;
// the process's environment and port assignment are left alone. Its own threads end with it.

#include <memory>
#include <string>

#include "capture/port_session.h"

namespace vexlor::demo {

class DemoRig {
public:
    DemoRig();
    ~DemoRig();
    DemoRig(const DemoRig &) = delete;
    DemoRig &operator=(const DemoRig &) = delete;

    // False when the pseudo-terminals could not be made; error() then says why.
    bool ok() const;
    const std::string &error() const;

    // A one-line note for the status text or the window list, e.g. "Demo: COM1 = simulated
    // device, COM2 = simulated host".
    std::string note() const;

    // The device behind COMn: the simulated device for 1, the simulated host for 2; empty for
    // any other number or when the rig is not ok().
    std::string devicePath(int number) const;

    // What stands behind COMn, in the port selectors' words: "simulated device" for 1,
    // "simulated host" for 2; empty for any other number or when the rig is not ok().
    std::string portRole(int number) const;

    // Opens COM1 and COM2 (by the port's name) as the rig's devices and every other port with
    // others. The opener keeps the device paths, not the rig: once the rig is gone, opening
    // COM1 or COM2 through it fails as for any vanished device.
    PortOpener opener(PortOpener others = defaultPortOpener()) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vexlor::demo
