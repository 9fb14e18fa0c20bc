#pragma once
// A pseudo-terminal pair made by the test itself: the far end stands for a device (or a host)
// and the near end's device path is what the program opens, e.g. through VEXLOR_COM<n>.

#include <cstdint>
#include <string>
#include <vector>

namespace vexlor::test {

class PtyPair {
public:
    PtyPair();  // raw mode on both sides; aborts the test run if openpty fails
    ~PtyPair(); // closes both ends
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // The device path of the end the program opens (/dev/pts/N; COMn under Wine).
    const std::string &devicePath() const { return path_; }

    // The far end ("the device"): write bytes to the program, read what it wrote.
    void send(const std::vector<std::uint8_t> &bytes);
    void send(const std::string &text);
    // Reads until count bytes have arrived or timeoutMs passed; returns what arrived.
    std::vector<std::uint8_t> receive(std::size_t count, int timeoutMs);
    int farFd() const { return master_; } // POSIX builds only
    // Our own hold on the near end (-1 after closeNearEnd()): its termios are the device's line
    // settings as whoever opened the device last set them.
    int nearFd() const { return slave_; }

    // While the pair's own near end is open the slave device stays alive even when the program
    // closes it; closeNearEnd() drops our hold so that only the program's opens remain.
    void closeNearEnd();

private:
    int master_ = -1; // on Windows: the index of the COM pair in use
    int slave_ = -1;
    std::intptr_t far_ = -1; // on Windows: the far end's HANDLE
    std::string path_;
};

// Points VEXLOR_COM<number> at path for the life of the object, restoring the old value after.
class ScopedComMapping {
public:
    ScopedComMapping(int number, const std::string &path);
    ~ScopedComMapping();
    ScopedComMapping(const ScopedComMapping &) = delete;
    ScopedComMapping &operator=(const ScopedComMapping &) = delete;

private:
    std::string name_;
    bool hadOld_ = false;
    std::string old_;
};

} // namespace vexlor::test
