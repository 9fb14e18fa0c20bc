// Opening, line settings and purge of the POSIX serial port, over pseudo-terminals.

#include "serialport/serial_port.h"

#include "serialport/serial_test_util.h"
#include "support/pty_pair.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

namespace vexlor {
namespace {

using test::openPort;
using test::PtyPair;

// Reads the settings back through the port's own descriptor, so a test can compare what the kernel
// holds with what getLineSettings reports. A failing tcgetattr is only recorded as a test failure,
// and the caller still gets a structure.
termios termiosOf(SerialPort &port) {
    termios tio{};
    EXPECT_EQ(::tcgetattr(test::fdOf(port), &tio), 0);
    return tio;
}

TEST(SerialPortOpen, SecondOpenFailsUntilTheFirstIsClosed) {
    PtyPair pty;
    auto first = openPort(pty.devicePath());
    ASSERT_NE(first, nullptr);
    // Without close-on-exec, a child process started by the program would inherit the descriptor
    // and keep the terminal open after the port is closed here.
    EXPECT_NE(::fcntl(test::fdOf(*first), F_GETFD) & FD_CLOEXEC, 0);

    const auto [second, error] = openSerialPort(pty.devicePath());
    EXPECT_EQ(second, nullptr);
    // The kind is what callers can branch on across systems; the code stays the plain errno value.
    EXPECT_EQ(error, (PortError{PortErrorKind::Busy, EBUSY}));

    // Destroying the port must give up its claim on the device. If the claim outlived the object,
    // the next open would report Busy as well.
    first.reset();
    const auto [again, againError] = openSerialPort(pty.devicePath());
    EXPECT_NE(again, nullptr) << "error " << againError.code;
    EXPECT_EQ(againError.code, 0);
    EXPECT_FALSE(againError.failed());
}

TEST(SerialPortOpen, FailuresReportTheSystemError) {
    struct Case {
        const char *device;
        int error;
        PortErrorKind kind;
    };
    const Case cases[] = {
        {"/dev/vexlor-no-such-port", ENOENT, PortErrorKind::NotFound},
        {"/dev/null", ENOTTY, PortErrorKind::NotSerialDevice}, // exists, but no terminal
        {"", ENOENT, PortErrorKind::NotFound},
    };
    // The checks in the loop are non-fatal and print the device, so one failing case does not hide
    // the others.
    for (const Case &c : cases) {
        const auto [port, error] = openSerialPort(c.device);
        EXPECT_EQ(port, nullptr) << c.device;
        EXPECT_EQ(error.code, c.error) << c.device;
        EXPECT_EQ(error.kind, c.kind) << c.device;
    }
}

TEST(SerialPortOpen, OpensInRawModeAndRestoresTheTerminalAtClose) {
    // The pair lives through all three opens of the device, because the test depends on the
    // settings lasting from one open to the next.
    PtyPair pty;
    // Cooked settings on the device before we open it: they must not reach our reads, and they
    // must be back after we close.
    int fd = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios cooked{};
    ASSERT_EQ(::tcgetattr(fd, &cooked), 0);
    // Each cooked flag has its own check below: ICANON would hold back three bytes without a line
    // end, ECHO would send them back to the far end, and ICRNL would turn the CR in buf[2] into a
    // line feed.
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_iflag |= ICRNL;
    cfsetspeed(&cooked, B4800);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &cooked), 0);
    // tcsetattr succeeds if it could make even one of the changes, so the settings are read again.
    // The comparison at the end then uses what the terminal really held, not what was asked for.
    ASSERT_EQ(::tcgetattr(fd, &cooked), 0);
    ::close(fd);

    {
        auto port = openPort(pty.devicePath());
        ASSERT_NE(port, nullptr);
        LineSettings s;
        ASSERT_TRUE(port->getLineSettings(s));
        // Opening switches to raw mode but keeps the line rate it finds.
        EXPECT_EQ(s.baudRate, 4800u);
        // Moves the rate away from 4800. Otherwise the rate check after the close would pass even
        // if nothing had been restored.
        s.baudRate = 57600;
        ASSERT_TRUE(port->setLineSettings(s));

        // Without a line end, a canonical terminal would hold this back; CR must stay CR.
        pty.send(std::string("ab\r"));
        // The read below returns at once with whatever is there, so all three bytes must have
        // arrived first.
        ASSERT_TRUE(test::waitForInput(*port, 3));
        ASSERT_TRUE(port->setTimeouts(test::kReturnAtOnce));
        std::uint8_t buf[8] = {};
        int got = 0;
        ASSERT_TRUE(port->read(buf, 8, got));
        ASSERT_EQ(got, 3);
        EXPECT_EQ(buf[2], '\r');
        // Nothing was echoed back to the device.
        EXPECT_TRUE(pty.receive(1, 100).empty());
    }

    // The end of the scope above destroyed the port, so this open sees the terminal as the close
    // left it.
    fd = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios after{};
    ASSERT_EQ(::tcgetattr(fd, &after), 0);
    ::close(fd);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&cooked));
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(after.c_iflag, cooked.c_iflag);
}

// The flag words the port session builds from its handshake and parity choices.
struct RoundTripCase {
    const char *name;
    std::uint32_t baud;
    // The same rate as baud, as the termios constant that cfgetospeed and cfgetispeed return.
    speed_t speed;
    std::uint8_t byteSize;
    std::uint8_t parity;
    std::uint32_t flags;
    tcflag_t cflagSet;   // must be set in termios
    tcflag_t iflagSet;   // must be set in termios
    tcflag_t iflagClear; // must be clear in termios
};

TEST(SerialPortSettings, RoundTripOnAPseudoTerminal) {
    // The flag words differ from the plain 0x0081 by the bits under test: 0x0381 adds 0x0300 and
    // must turn on IXON and IXOFF, while 0x2085 adds 0x2000 and 0x0004 and must turn on CRTSCTS.
    // Where both "set" masks are 0, as for DTR/DSR, the setting itself is checked only by reading
    // it back through the port.
    const RoundTripCase cases[] = {
        {"57600 8N1", 57600, B57600, 8, kNoParity, 0x0081, 0, 0, INPCK | IXON | IXOFF},
        {"115200 8N1", 115200, B115200, 8, kNoParity, 0x0081, 0, 0, INPCK | IXON | IXOFF},
        // Parity checked (0x0002): reported back as set. A pty's input is never marked (INPCK
        // and PARMRK off: it has no line errors, and its line discipline keeps its fast path);
        // a real device's is, and its reads undo the marks.
        {"9600 7E1", 9600, B9600, 7, kEvenParity, 0x0083, 0, 0, INPCK | IXON | IXOFF},
        {"19200 8O1", 19200, B19200, 8, kOddParity, 0x0083, PARODD, 0, INPCK | IXON | IXOFF},
        {"XON/XOFF", 38400, B38400, 8, kNoParity, 0x0381, 0, IXON | IXOFF, INPCK},
        {"RTS/CTS", 4800, B4800, 8, kNoParity, 0x2085, CRTSCTS, 0, IXON | IXOFF},
        {"RTS/CTS 7O1", 2400, B2400, 7, kOddParity, 0x2087, CRTSCTS, 0, INPCK | IXON | IXOFF},
        {"DTR/DSR", 9600, B9600, 8, kNoParity, 0x00E9, 0, 0, IXON | IXOFF},
        {"RTS=0 DTR=1", 9600, B9600, 8, kNoParity, 0x0091, 0, 0, IXON | IXOFF},
        {"RTS=1 DTR=0", 9600, B9600, 8, kNoParity, 0x1081, 0, 0, IXON | IXOFF},
    };
    PtyPair pty;
    auto port = openPort(pty.devicePath());
    ASSERT_NE(port, nullptr);
    LineSettings reported;
    ASSERT_TRUE(port->getLineSettings(reported));

    // All cases run on one port in turn, so each must also undo the one before. RTS/CTS has to
    // clear the IXON and IXOFF left by XON/XOFF, and DTR/DSR has to clear the CRTSCTS left by
    // RTS/CTS 7O1.
    for (const RoundTripCase &c : cases) {
        SCOPED_TRACE(c.name);
        LineSettings s = reported; // the other fields stay as the port reported them
        s.baudRate = c.baud;
        s.byteSize = c.byteSize;
        s.parity = c.parity;
        s.stopBits = kOneStopBit;
        s.flags = c.flags;
        ASSERT_TRUE(port->setLineSettings(s)) << "error " << port->lastError().code;
        LineSettings back;
        ASSERT_TRUE(port->getLineSettings(back));
        // Linux keeps a pty at eight data bits without PARENB, so for a case such as 9600 7E1 this
        // comparison is the only check of size and parity. The port has to remember them itself.
        EXPECT_EQ(back, s);

        // What a pty keeps must really be in force, not only remembered.
        const termios tio = termiosOf(*port);
        EXPECT_EQ(tio.c_cflag & c.cflagSet, c.cflagSet);
        // The table has no mask for control flags that must be clear, so CRTSCTS is checked here
        // for the cases that do not ask for it.
        if ((c.cflagSet & CRTSCTS) == 0) {
            EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
        }
        EXPECT_EQ(tio.c_iflag & c.iflagSet, c.iflagSet);
        EXPECT_EQ(tio.c_iflag & c.iflagClear, 0u);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(cfgetispeed(&tio), c.speed);
    }
}

TEST(SerialPortSettings, CopyingReadBackSettingsToASecondPortGivesTheSameSettings) {
    PtyPair monitored;
    PtyPair thru;
    auto a = openPort(monitored.devicePath());
    auto b = openPort(thru.devicePath());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    LineSettings s;
    ASSERT_TRUE(a->getLineSettings(s));
    s.baudRate = 9600;
    s.byteSize = 7;
    s.parity = kEvenParity;
    s.flags = 0x2087;
    // termios has no place for the two limits or the event character, so they come back only if
    // the port keeps them itself.
    s.xonLim = 2048;
    s.xoffLim = 512;
    s.evtChar = 0x7E;
    ASSERT_TRUE(a->setLineSettings(s));
    LineSettings fromA;
    ASSERT_TRUE(a->getLineSettings(fromA));
    ASSERT_TRUE(b->setLineSettings(fromA));
    LineSettings fromB;
    ASSERT_TRUE(b->getLineSettings(fromB));
    // Compared with the settings first asked for, not with fromA, so a field lost by the first
    // port shows up too.
    EXPECT_EQ(fromB, s);
}

TEST(SerialPortSettings, RefusesWhatItCannotDoAndChangesNothing) {
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(LineSettings &);
    };
    const Case cases[] = {
        {"non-standard rate", [](LineSettings &s) { s.baudRate = 12345; }},
        {"zero rate", [](LineSettings &s) { s.baudRate = 0; }},
        {"9 data bits", [](LineSettings &s) { s.byteSize = 9; }},
        {"4 data bits", [](LineSettings &s) { s.byteSize = 4; }},
        {"mark parity", [](LineSettings &s) { s.parity = 3; }},
        {"1.5 stop bits", [](LineSettings &s) { s.stopBits = 1; }},
        {"discard nulls", [](LineSettings &s) { s.flags |= lineflag::kNull; }},
        {"abort on error", [](LineSettings &s) { s.flags |= lineflag::kAbortOnError; }},
        {"error char", [](LineSettings &s) { s.flags |= lineflag::kErrorChar; }},
        {"RTS toggle", [](LineSettings &s) { s.flags |= lineflag::kRtsControlMask; }},
        {"DTR reserved", [](LineSettings &s) { s.flags |= lineflag::kDtrControlMask; }},
        {"unknown bit", [](LineSettings &s) { s.flags |= 0x8000; }},
        {"XON equals XOFF",
         [](LineSettings &s) {
             // The loop clears both XON/XOFF flags before calling this, so the case turns output
             // flow control on again to make the equal characters matter.
             s.flags |= lineflag::kOutX;
             s.xoffChar = s.xonChar;
         }},
    };
    PtyPair pty;
    auto port = openPort(pty.devicePath());
    ASSERT_NE(port, nullptr);
    LineSettings before;
    ASSERT_TRUE(port->getLineSettings(before));
    before.baudRate = 19200;
    before.flags = 0x0381;
    ASSERT_TRUE(port->setLineSettings(before));
    const termios tioBefore = termiosOf(*port);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineSettings s = before;
        // The accepted settings have XON/XOFF on and 19200 baud; the refused ones have it off and
        // usually 38400. A port that applied part of the request before refusing it would
        // therefore show in the termios flags or the rate.
        s.flags &= ~(lineflag::kOutX | lineflag::kInX);
        s.baudRate = 38400; // a change that must not happen either
        // Runs after the common changes, so the rate cases replace 38400 with their own value.
        c.change(s);
        EXPECT_FALSE(port->setLineSettings(s));
        EXPECT_EQ(port->lastError(), (PortError{PortErrorKind::InvalidSetting, EINVAL}));
        LineSettings now;
        ASSERT_TRUE(port->getLineSettings(now));
        EXPECT_EQ(now, before);
        const termios tio = termiosOf(*port);
        EXPECT_EQ(cfgetospeed(&tio), cfgetospeed(&tioBefore));
        EXPECT_EQ(tio.c_iflag, tioBefore.c_iflag);
    }
}

TEST(SerialPortSettings, ReportsAChangeMadeBehindItsBack) {
    PtyPair pty;
    auto port = openPort(pty.devicePath());
    ASSERT_NE(port, nullptr);
    LineSettings s;
    ASSERT_TRUE(port->getLineSettings(s));
    s.baudRate = 9600;
    s.flags = 0x0081;
    ASSERT_TRUE(port->setLineSettings(s));

    // The change goes through the port's own descriptor because a second open of the device would
    // be refused as busy. Starting from the current settings leaves everything but the rate and
    // IXON alone.
    termios tio = termiosOf(*port);
    cfsetspeed(&tio, B19200);
    tio.c_iflag |= IXON;
    ASSERT_EQ(::tcsetattr(test::fdOf(*port), TCSANOW, &tio), 0);

    LineSettings now;
    ASSERT_TRUE(port->getLineSettings(now));
    EXPECT_EQ(now.baudRate, 19200u);
    // The two directions are reported separately: IXON alone gives kOutX, and kInX stays clear
    // because IXOFF was not set.
    EXPECT_EQ(now.flags & lineflag::kOutX, lineflag::kOutX);
    EXPECT_EQ(now.flags & lineflag::kInX, 0u);
}

TEST(SerialPortPurge, ReceiveClearDiscardsPendingInput) {
    PtyPair pty;
    auto port = openPort(pty.devicePath());
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->setTimeouts(test::kReturnAtOnce));
    EXPECT_FALSE(port->hasInput());

    pty.send(std::string("stale"));
    // Bytes still on their way when the purge runs would survive it, so all five must be pending
    // first.
    ASSERT_TRUE(test::waitForInput(*port, 5));
    EXPECT_TRUE(port->hasInput());
    ASSERT_TRUE(port->purge(kPurgeRxClear | kPurgeTxClear));
    EXPECT_FALSE(port->hasInput());

    pty.send(std::string("new"));
    ASSERT_TRUE(test::waitForInput(*port, 3));
    std::uint8_t buf[16] = {};
    int got = 0;
    ASSERT_TRUE(port->read(buf, 16, got));
    // Input is read in order, so anything the purge had missed would come out in front of "new".
    EXPECT_EQ(std::string(buf, buf + got), "new");
}

TEST(SerialPortPurge, AbortFlagsAloneSucceedAndUnknownFlagsFail) {
    PtyPair pty;
    auto port = openPort(pty.devicePath());
    ASSERT_NE(port, nullptr);
    pty.send(std::string("kept"));
    ASSERT_TRUE(test::waitForInput(*port, 4));
    // With no transfer under way there is nothing to abort. The call still succeeds, and it must
    // not discard input as the clear flags do.
    EXPECT_TRUE(port->purge(kPurgeRxAbort | kPurgeTxAbort));
    EXPECT_TRUE(port->purge(kPurgeTxClear)); // output only
    // One count covers both purges above: neither the abort flags nor the output clear may take
    // any of the four bytes.
    EXPECT_EQ(test::pendingInput(*port), 4);
    EXPECT_FALSE(port->purge(0x0010));
    EXPECT_EQ(port->lastError(), (PortError{PortErrorKind::InvalidSetting, EINVAL}));
}

TEST(SerialPortTimeouts, AreKeptAsSet) {
    PtyPair pty;
    auto port = openPort(pty.devicePath());
    ASSERT_NE(port, nullptr);
    // The order is interval, read time per byte, read constant, write time per byte, write
    // constant, so a 16-byte read may take 100 + 16 x 20 = 420 ms.
    const Timeouts t{50, 20, 100, 20, 100};
    ASSERT_TRUE(port->setTimeouts(t));
    Timeouts back;
    ASSERT_TRUE(port->getTimeouts(back));
    EXPECT_EQ(back, t);
}

} // namespace
} // namespace vexlor

namespace vexlor {
namespace {

// A pty has no modem lines, and its kernel takes a break request and sends nothing: each line
// control fails and says why, instead of pretending.
TEST(SerialPortLineControls, APseudoTerminalRefusesThemAndSaysWhy) {
    test::PtyPair pty;
    auto [port, error] = openSerialPort(pty.devicePath());
    ASSERT_TRUE(port) << error.describe();
    LineSettings before;
    ASSERT_TRUE(port->getLineSettings(before));
    struct Case {
        const char *name;
        // Returns the result of the line control, so one loop can check calls with different
        // arguments.
        std::function<bool(SerialPort &)> call;
    };
    const Case cases[] = {
        {"DTR on", [](SerialPort &p) { return p.setOutputLine(LineSignal::Dtr, true); }},
        {"RTS off", [](SerialPort &p) { return p.setOutputLine(LineSignal::Rts, false); }},
        {"break", [](SerialPort &p) { return p.setBreak(true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call(*port));
        EXPECT_EQ(port->lastError().kind, PortErrorKind::InvalidSetting);
        // Only a part of the text is required, so the message can be reworded as long as it names
        // the pseudo-terminal as the reason.
        EXPECT_NE(port->lastError().detail.find("pseudo-terminal"), std::string::npos);
    }
    LineSettings after;
    ASSERT_TRUE(port->getLineSettings(after));
    // A refused line control must not leave its request in the settings the port reports, such as
    // a changed DTR or RTS state.
    EXPECT_EQ(after, before);
}

} // namespace
} // namespace vexlor
