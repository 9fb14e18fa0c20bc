#pragma once
// The built-in demo: pseudo-terminals stand in for COM1 and COM2 for the life of a DemoRig.
// Behind COM1 a simulated device sends a varied stream (text lines, binary frames, bursts and
// pauses) and answers what it receives; behind COM2 a simulated host talks to "the device", so a
// thru session between COM1 and COM2 shows traffic both ways without hardware.
//
// Construct on the main thread before any port is opened; it sets VEXLOR_COM1 and VEXLOR_COM2
// for this process and restores them when destroyed. Its own threads end with it.

#include <memory>
#include <string>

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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vexlor::demo
