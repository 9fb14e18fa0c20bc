/*
 * Runs the simulated device and host on two pseudo-terminals, one thread each, and hands out an
 * opener that maps COM1 and COM2 to them. Both threads share the read end of one stop pipe, and
 * stop() ends them through it. The error string doubles as the state: empty means running, and the
 * accessors for paths and roles return nothing otherwise.
 */
#include "demo/demo_rig.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "demo/demo_pty.h"
#include "demo/simulated_device.h"
#include "demo/simulated_host.h"

namespace vexlor::demo {

// The threads hold references to device and host, so stop() must have joined them before this is
// destroyed; destroying a joinable std::thread would also end the process.
struct DemoRig::Impl {
    std::string error;
    DemoPty device; // behind COM1
    DemoPty host;   // behind COM2
    int stopRead = -1;
    int stopWrite = -1;
    std::thread deviceThread;
    std::thread hostThread;

    bool start();
    void stop();
};

bool DemoRig::Impl::start() {
    // Each open() that fails writes its reason to error, and a terminal already opened is closed
    // by its own destructor.
    if (!device.open(error) || !host.open(error)) {
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    stopRead = fds[0];
    stopWrite = fds[1];
    std::random_device seeds;
    try {
        // std::ref is needed because a DemoPty cannot be copied; each thread gets its own seed.
        deviceThread = std::thread(runSimulatedDevice, std::ref(device), stopRead, seeds());
        hostThread = std::thread(runSimulatedHost, std::ref(host), stopRead, seeds());
    } catch (const std::system_error &e) {
        // No room for another thread's stack, or too many threads: said, not aborted on. A
        // thread already started ends with stop().
        error = "cannot start the simulated device and host: " + e.code().message();
        return false;
    }
    return true;
}

// Usable after a partial start() and more than once: descriptors are reset to -1 and joined
// threads are no longer joinable.
void DemoRig::Impl::stop() {
    if (stopWrite >= 0) {
        // The byte stays in the pipe, so both threads see it whenever they next wait.
        const char byte = 1;
        while (::write(stopWrite, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    if (deviceThread.joinable()) {
        deviceThread.join();
    }
    if (hostThread.joinable()) {
        hostThread.join();
    }
    // Closed only after the joins, since a running thread may still be polling stopRead.
    for (int fd : {stopRead, stopWrite}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    stopRead = stopWrite = -1;
}

DemoRig::DemoRig()
    : impl_(std::make_unique<Impl>()) {
    if (!impl_->start()) {
        // If only the first thread started, this stops and joins it.
        impl_->stop();
    }
}

DemoRig::~DemoRig() {
    impl_->stop();
}

bool DemoRig::ok() const {
    return impl_->error.empty();
}

const std::string &DemoRig::error() const {
    return impl_->error;
}

std::string DemoRig::note() const {
    if (!ok()) {
        return "Demo unavailable: " + impl_->error;
    }
    return "Demo: COM1 = " + portRole(1) + " (" + impl_->device.devicePath() +
           "), COM2 = " + portRole(2) + " (" + impl_->host.devicePath() + ")";
}

std::string DemoRig::portRole(int number) const {
    if (!ok()) {
        return {};
    }
    return number == 1 ? "simulated device" : number == 2 ? "simulated host" : std::string();
}

std::string DemoRig::devicePath(int number) const {
    // A failed start can leave valid-looking paths behind, for instance when only the pipe could
    // not be made, so ok() decides and not the path.
    if (!ok()) {
        return {};
    }
    return number == 1   ? impl_->device.devicePath()
           : number == 2 ? impl_->host.devicePath()
                         : std::string();
}

PortOpener DemoRig::opener(PortOpener others) const {
    // The paths are captured as copies, which lets the opener outlive the rig. With a rig that is
    // not ok() both are empty.
    return [com1 = devicePath(1), com2 = devicePath(2),
            others = std::move(others)](const PortRef &port) {
        const std::string &demo = port.name == "COM1" ? com1 : port.name == "COM2" ? com2 : "";
        // An empty path means the port is not the rig's, so it passes through unchanged. For a
        // demo port the name is kept and the rig's path put beside it, and others still does the
        // opening.
        return demo.empty() ? others(port) : others(PortRef{port.name, demo});
    };
}

} // namespace vexlor::demo
