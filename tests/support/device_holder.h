#pragma once
// Another program holding a device, for the tests of who else uses a port (POSIX builds only): a
// child process that keeps the device open until the object goes. It holds nothing else of the
// test's: descriptors inherited through fork() are closed first, so that it is found by what it
// opened itself.

#include <string>

namespace vexlor::test {

class DeviceHolder {
public:
    // A program that opens path, as a terminal program does with a device.
    static DeviceHolder opening(const std::string &path);
    // A program that makes its own pseudo-terminal pair and keeps both ends open, as socat does
    // for its pty address; slavePath() names the end others open.
    static DeviceHolder makingPty();

    DeviceHolder(DeviceHolder &&other) noexcept;
    DeviceHolder &operator=(DeviceHolder &&) = delete;
    DeviceHolder(const DeviceHolder &) = delete;
    ~DeviceHolder(); // lets the child go and reaps it

    int pid() const { return pid_; }
    bool holding() const { return !path_.empty(); } // false when the child could not open it
    const std::string &slavePath() const { return path_; }

private:
    enum class Mode { Open, MakePty };
    DeviceHolder(Mode mode, const std::string &path);

    int pid_ = -1;
    int release_ = -1; // closing it ends the child
    std::string path_; // what the child holds, as it reported it
};

} // namespace vexlor::test
