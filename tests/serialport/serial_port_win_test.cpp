// The Windows serial port: what the device-control block, the \\.\COMn names and the Windows
// error codes add to the shared serial tests. The far ends are opened with plain Win32 calls.

#include "serialport/port_names.h"
#include "serialport/port_waiter.h"
#include "serialport/serial_port.h"

#include "serialport/serial_test_util.h"
#include "support/pty_pair.h"
#include "support/wine_gaps.h"

#include <memory>
#include <string>
#include <vector>
#include <windows.h>

namespace vexlor {
namespace {

using test::openPort;
using test::PtyPair;

DCB blockOf(SerialPort &port) {
    DCB d{};
    d.DCBlength = sizeof d;
    EXPECT_TRUE(::GetCommState(reinterpret_cast<HANDLE>(port.nativeHandle()), &d));
    return d;
}

LineSettings settings(std::uint32_t rate, std::uint8_t size, std::uint8_t parity, std::uint8_t stop,
                      std::uint32_t flags) {
    LineSettings s;
    s.baudRate = rate;
    s.byteSize = size;
    s.parity = parity;
    s.stopBits = stop;
    s.flags = flags;
    return s;
}

TEST(WinSerialPort, SettingsRoundTripThroughTheDeviceControlBlock) {
    using namespace lineflag;
    struct Case {
        const char *name;
        LineSettings set;
    };
    LineSettings xon = settings(9600, 8, kNoParity, kOneStopBit, kBinary | kOutX | kInX);
    xon.xonChar = 0x01;
    xon.xoffChar = 0x02;
    xon.xonLim = 100;
    xon.xoffLim = 200;
    const Case cases[] = {
        {"plain", settings(9600, 8, kNoParity, kOneStopBit, kBinary)},
        {"7E2 checked", settings(19200, 7, kEvenParity, kTwoStopBits, kBinary | kParity)},
        {"RTS/CTS", settings(115200, 8, kNoParity, kOneStopBit,
                             kBinary | kOutxCtsFlow | kRtsControlHandshake | kDtrControlEnable)},
        {"DTR/DSR", settings(57600, 8, kOddParity, kOneStopBit,
                             kBinary | kOutxDsrFlow | kDtrControlHandshake | kDsrSensitivity |
                                 kTxContinueOnXoff)},
        {"XON/XOFF", xon},
    };
    PtyPair pty;
    auto port = openPort(pty.devicePath());
    ASSERT_NE(port, nullptr);
    for (const Case &c : cases) {
        ASSERT_TRUE(port->setLineSettings(c.set)) << c.name << ": error " << port->lastError();
        const DCB d = blockOf(*port);
        // The driver holds the fields one to one.
        if (!test::wineCannotShow(test::WineGap::PtyLineBlock)) {
            LineSettings got;
            ASSERT_TRUE(port->getLineSettings(got)) << c.name;
            EXPECT_EQ(got, c.set) << c.name;
            EXPECT_EQ(d.ByteSize, c.set.byteSize) << c.name;
            EXPECT_EQ(d.Parity, c.set.parity) << c.name;
            EXPECT_EQ(d.fRtsControl, (c.set.flags & kRtsControlMask) >> 12) << c.name;
            EXPECT_EQ(d.fDtrControl, (c.set.flags & kDtrControlMask) >> 4) << c.name;
        }
        EXPECT_EQ(d.BaudRate, c.set.baudRate) << c.name;
        EXPECT_EQ(d.StopBits, c.set.stopBits) << c.name;
        EXPECT_EQ(static_cast<bool>(d.fOutxCtsFlow), (c.set.flags & kOutxCtsFlow) != 0) << c.name;
        EXPECT_EQ(static_cast<bool>(d.fOutX), (c.set.flags & kOutX) != 0) << c.name;
        EXPECT_EQ(static_cast<bool>(d.fInX), (c.set.flags & kInX) != 0) << c.name;
        EXPECT_EQ(d.XonChar, c.set.xonChar) << c.name;
        EXPECT_EQ(d.XoffChar, c.set.xoffChar) << c.name;
    }
}

TEST(WinSerialPort, SettingsChangedBehindOurBackAreReported) {
    PtyPair pty;
    auto port = openPort(pty.devicePath());
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(
        port->setLineSettings(settings(9600, 8, kNoParity, kOneStopBit, lineflag::kBinary)));
    DCB d = blockOf(*port);
    d.BaudRate = 38400;
    ASSERT_TRUE(::SetCommState(reinterpret_cast<HANDLE>(port->nativeHandle()), &d));
    LineSettings got;
    ASSERT_TRUE(port->getLineSettings(got));
    EXPECT_EQ(got.baudRate, 38400u);
}

TEST(WinSerialPort, RefusedSettingsChangeNothing) {
    PtyPair pty;
    auto port = openPort(pty.devicePath());
    ASSERT_NE(port, nullptr);
    const LineSettings good = settings(4800, 8, kNoParity, kTwoStopBits, lineflag::kBinary);
    ASSERT_TRUE(port->setLineSettings(good));

    LineSettings unknownBit = good;
    unknownBit.flags |= 0x8000;
    EXPECT_FALSE(port->setLineSettings(unknownBit));
    EXPECT_EQ(port->lastError(), ERROR_INVALID_PARAMETER);

    LineSettings badSize = settings(19200, 4, kEvenParity, kOneStopBit, lineflag::kBinary);
    EXPECT_FALSE(port->setLineSettings(badSize));
    EXPECT_NE(port->lastError(), 0);

    LineSettings got;
    ASSERT_TRUE(port->getLineSettings(got));
    EXPECT_EQ(got, good);
    EXPECT_EQ(blockOf(*port).BaudRate, 4800u);
}

TEST(WinSerialPort, NamesBeyondCom9AndTheWindowsDefaults) {
    // The session maps COM10 and COM11 as one pair.
    for (const char *name : {"COM10", "com10", "\\\\.\\COM10"}) {
        int error = -1;
        auto port = openSerialPort(name, error);
        ASSERT_NE(port, nullptr) << name << ": error " << error;
        EXPECT_EQ(error, 0);
    }
    EXPECT_EQ(defaultPortDevice(3), "\\\\.\\COM3");
    EXPECT_EQ(defaultPortDevice(12), "\\\\.\\COM12");
    test::ScopedComMapping unset(2, "");
    EXPECT_EQ(portDeviceName(2), "\\\\.\\COM2");
}

TEST(WinSerialPort, OpenFailuresGiveWindowsErrorCodes) {
    struct Case {
        const char *device;
        int error;
    };
    const Case cases[] = {
        {"COM200", ERROR_FILE_NOT_FOUND},
        {"\\\\.\\vexlor-no-such-device", ERROR_FILE_NOT_FOUND},
    };
    for (const Case &c : cases) {
        int error = -1;
        EXPECT_EQ(openSerialPort(c.device, error), nullptr) << c.device;
        EXPECT_EQ(error, c.error) << c.device;
    }
    // Something that opens but is no serial device.
    int error = 0;
    EXPECT_EQ(openSerialPort("NUL", error), nullptr);
    EXPECT_NE(error, 0);
}

TEST(WinSerialPort, SecondOpenIsRefused) {
    VEXLOR_SKIP_UNDER_WINE(ExclusiveOpen);
    PtyPair pty;
    auto first = openPort(pty.devicePath());
    ASSERT_NE(first, nullptr);
    int error = 0;
    EXPECT_EQ(openSerialPort(pty.devicePath(), error), nullptr);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

// Input that a wait took in is the next read's, in order, and a receive purge drops it.
TEST(WinSerialPort, InputTakenInByAWaitIsReadInOrderOrPurged) {
    PtyPair pty;
    auto port = openPort(pty.devicePath());
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->setTimeouts(test::kReturnAtOnce));
    PortWaiter waiter;

    pty.send(std::string("abcdef"));
    ASSERT_TRUE(waiter.wait(port.get(), nullptr, 10000).first);
    std::vector<std::uint8_t> got(3);
    int count = 0;
    ASSERT_TRUE(port->read(got.data(), 3, count));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::string(got.begin(), got.end()), "abc");
    EXPECT_TRUE(port->hasInput());
    std::vector<std::uint8_t> rest(16);
    ASSERT_TRUE(port->read(rest.data(), 16, count));
    EXPECT_EQ(std::string(rest.begin(), rest.begin() + count), "def");

    pty.send(std::string("xyz"));
    ASSERT_TRUE(waiter.wait(port.get(), nullptr, 10000).first);
    ASSERT_TRUE(port->purge(kPurgeRxClear));
    EXPECT_FALSE(port->hasInput());
    ASSERT_TRUE(port->read(rest.data(), 16, count));
    EXPECT_EQ(count, 0);
}

} // namespace
} // namespace vexlor
