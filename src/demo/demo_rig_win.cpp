// The demo on Windows: unavailable. Its simulated device and host talk through pseudo-terminals
// that the program opens as COM1 and COM2, and Windows has no such devices (a virtual COM port
// pair needs a driver installed by the user). The rig says so and stands for nothing; its opener
// opens every port as the system assigns it.

#include "demo/demo_rig.h"

namespace vexlor::demo {

struct DemoRig::Impl {
    std::string error = "the demo's simulated ports need pseudo-terminals, which Windows does "
                        "not have; it runs on Linux and other POSIX systems";
};

DemoRig::DemoRig()
    : impl_(std::make_unique<Impl>()) {}

DemoRig::~DemoRig() = default;

bool DemoRig::ok() const {
    return false;
}

const std::string &DemoRig::error() const {
    return impl_->error;
}

std::string DemoRig::note() const {
    return "Demo unavailable on this platform: " + impl_->error;
}

std::string DemoRig::portRole(int) const {
    return {};
}

std::string DemoRig::devicePath(int) const {
    return {};
}

PortOpener DemoRig::opener(PortOpener others) const {
    return others;
}

} // namespace vexlor::demo
