/*
 * Runs the simulated device and host on two pseudo-terminals, one thread each, and points two
 * environment variables at them meanwhile. Construction opens the terminals, makes a stop pipe,
 * sets the variables and starts the threads; destruction undoes this in a fixed order. An empty
 * error string is the one sign of success, so every failure return has to leave a message in it.
 */
#include "demo/demo_rig.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <thread>
#include <unistd.h>

#include "demo/demo_pty.h"
#include "demo/simulated_device.h"
#include "demo/simulated_host.h"

namespace vexlor::demo {

namespace {

// Sets an environment variable for the life of the object and puts the old state back after.
class EnvOverride {
public:
    EnvOverride(std::string name, const std::string &value)
        : name_(std::move(name)) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // An unset variable leaves old_ empty, which keeps it apart from one set to an empty
        // string.
        if (const char *old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~EnvOverride() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    // A copy would restore the variable a second time, and too early.
    EnvOverride(const EnvOverride &) = delete;
    EnvOverride &operator=(const EnvOverride &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace

// Lives on the heap behind impl_, so the references the threads hold to device and host stay valid
// until stop() has joined them.
struct DemoRig::Impl {
    std::string error;
    DemoPty device; // behind COM1
    DemoPty host;   // behind COM2
    int stopRead = -1;
    int stopWrite = -1;
    std::optional<EnvOverride> com1;
    std::optional<EnvOverride> com2;
    std::thread deviceThread;
    std::thread hostThread;

    bool start();
    void stop();
};

bool DemoRig::Impl::start() {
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
    // Set before the threads start and reset after they are joined, so neither runs while the
    // variables change.
    com1.emplace("VEXLOR_COM1", device.devicePath());
    com2.emplace("VEXLOR_COM2", host.devicePath());
    std::random_device seeds;
    deviceThread = std::thread(runSimulatedDevice, std::ref(device), stopRead, seeds());
    hostThread = std::thread(runSimulatedHost, std::ref(host), stopRead, seeds());
    return true;
}

// Copes with a start() that ended halfway, since each step checks whether its resource exists. A
// second call finds nothing left to do.
void DemoRig::Impl::stop() {
    if (stopWrite >= 0) {
        // The byte stays in the pipe, so both threads see it whenever they next wait.
        const char byte = 1;
        while (::write(stopWrite, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    // Both joins come before the pipe is closed, because the threads still wait on stopRead until
    // they end.
    if (deviceThread.joinable()) {
        deviceThread.join();
    }
    if (hostThread.joinable()) {
        hostThread.join();
    }
    com2.reset();
    com1.reset();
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
        // Releases whatever start() had acquired; the error text stays for ok() and note().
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
    return "Demo: COM1 = simulated device (" + impl_->device.devicePath() +
           "), COM2 = simulated host (" + impl_->host.devicePath() + ")";
}

} // namespace vexlor::demo
