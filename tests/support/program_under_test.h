#pragma once
// The program under test on a virtual port: opens the port's path as a serial program opens a
// device, sets its line up, reads and writes. POSIX builds only.

#include <string>
#include <termios.h>

namespace vexlor::test {

class ProgramUnderTest {
public:
    explicit ProgramUnderTest(const std::string &path); // opened() says whether the open worked
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest &) = delete;
    ProgramUnderTest &operator=(const ProgramUnderTest &) = delete;

    bool opened() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Raw at speed with 8 data bits and these extra c_cflag/c_iflag bits (CSTOPB, CRTSCTS,
    // IXON, IXOFF), as tcsetattr; a failure is a test failure with the reason, and false.
    bool setLine(speed_t speed, tcflag_t cflag, tcflag_t iflag = 0);
    // Writes all of text; false (and a test failure) when it cannot.
    bool write(const std::string &text);
    // Reads until count bytes have come or timeoutMs passed; what came.
    std::string read(std::size_t count, int timeoutMs = 20000);
    // Reads what is there now, without waiting.
    std::string readNow();

private:
    int fd_ = -1;
};

} // namespace vexlor::test
