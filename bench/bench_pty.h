#pragma once
// The pseudo-terminal pair the benchmarks drive: the program under measure opens the slave's
// path, the benchmark reads and writes the master. Both ends are raw, so that every byte value
// passes as it is. The slave is held open too, so that the device stays alive between the
// program's opens; a benchmark that wants the program's opens alone to keep it closes it.

#include <fcntl.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace vexlor::bench {

struct Pty {
    enum class Master { Blocking, NonBlocking };

    int master = -1;
    int slave = -1;
    std::string path;

    Pty() = default;
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    ~Pty() {
        for (int fd : {master, slave}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // False when no pair could be made (errno says why).
    bool open(Master mode = Master::Blocking) {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            return false;
        }
        path = name;
        for (int fd : {master, slave}) {
            termios tio{};
            ::tcgetattr(fd, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
        if (mode == Master::NonBlocking) {
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        }
        return true;
    }
};

} // namespace vexlor::bench
