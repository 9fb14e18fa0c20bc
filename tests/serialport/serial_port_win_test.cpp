// The Windows serial port: what the device-control block, the \\.\COMn names and the Windows
// error codes add to the shared serial tests. The far ends are opened with plain Win32 calls.

#include "serialport/comm_line_reports_win.h"
#include "serialport/port_assignment.h"
#include "serialport/port_names.h"
#include "serialport/port_waiter.h"
#include "serialport/serial_devices.h"
#include "serialport/serial_port.h"

#include "serialport/serial_test_util.h"
#include "support/pty_pair.h"
#include "support/wine_gaps.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

namespace vexlor {
namespace {

using test::openPort;
using test::PtyPair;

// Asks the driver through the port's own handle, past the SerialPort interface, so that a test can
// set what Windows holds against what the class reports. A failed query is recorded as a test
// failure and the block is returned all the same.
DCB blockOf(SerialPort &port) {
    DCB d{};
    // GetCommState expects the structure's length to be filled in by the caller.
    d.DCBlength = sizeof d;
    EXPECT_TRUE(::GetCommState(test::handleOf(port), &d));
    return d;
}

// Takes the fields by position: size, parity and stop share a type, so two swapped arguments would
// compile without a word. The XON/XOFF characters and limits keep the defaults of LineSettings.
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
    // The four XON/XOFF values differ from one another, so two fields mixed up on the way through
    // the block cannot cancel out.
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
    // One port serves the whole table, so each case is set on top of the one before and a flag
    // left standing from an earlier case shows up in a later one.
    PtyPair pty;
    auto port = openPort(pty.devicePath());
    ASSERT_NE(port, nullptr);
    for (const Case &c : cases) {
        ASSERT_TRUE(port->setLineSettings(c.set)) << c.name << ": " << port->lastError().describe();
        const DCB d = blockOf(*port);
        // The driver holds the fields one to one.
        if (!test::wineCannotShow(test::WineGap::PtyLineBlock)) {
            // Two views of the same settings are compared here: what the port reads back and what
            // the raw block says.
            LineSettings got;
            ASSERT_TRUE(port->getLineSettings(got)) << c.name;
            EXPECT_EQ(got, c.set) << c.name;
            EXPECT_EQ(d.ByteSize, c.set.byteSize) << c.name;
            EXPECT_EQ(d.Parity, c.set.parity) << c.name;
            // The RTS mode sits in the flags from bit 12 up, while the block keeps it as a small
            // number: a mode of 2 in fRtsControl is 0x2000 in the flags.
            EXPECT_EQ(d.fRtsControl, (c.set.flags & kRtsControlMask) >> 12) << c.name;
            // The same for DTR, which starts at bit 4: a mode of 2 is 0x20 in the flags.
            EXPECT_EQ(d.fDtrControl, (c.set.flags & kDtrControlMask) >> 4) << c.name;
        }
        EXPECT_EQ(d.BaudRate, c.set.baudRate) << c.name;
        EXPECT_EQ(d.StopBits, c.set.stopBits) << c.name;
        // The block's switches are one-bit integers and the flags are masks of differing weight,
        // so both sides are brought down to a bool before they are compared.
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
    // The rate is changed through the raw handle, so the port object has no part in it. A port
    // that answered from a remembered copy would still say 9600 below.
    d.BaudRate = 38400;
    ASSERT_TRUE(::SetCommState(test::handleOf(*port), &d));
    LineSettings got;
    ASSERT_TRUE(port->getLineSettings(got));
    EXPECT_EQ(got.baudRate, 38400u);
}

// Two refusals follow each other on one port, and the settings accepted before them must still be
// in force afterwards, both in the port's answer and in the driver's block.
TEST(WinSerialPort, RefusedSettingsChangeNothing) {
    PtyPair pty;
    auto port = openPort(pty.devicePath());
    ASSERT_NE(port, nullptr);
    const LineSettings good = settings(4800, 8, kNoParity, kTwoStopBits, lineflag::kBinary);
    ASSERT_TRUE(port->setLineSettings(good));

    LineSettings unknownBit = good;
    // Apart from this bit the settings are the ones just accepted, so the refusal has no other
    // cause.
    unknownBit.flags |= 0x8000;
    EXPECT_FALSE(port->setLineSettings(unknownBit));
    EXPECT_EQ(port->lastError(),
              (PortError{PortErrorKind::InvalidSetting, ERROR_INVALID_PARAMETER}));

    // Rate, parity and stop bits differ from the good settings too, so a change applied in part
    // before the byte size was refused would be seen: 19200 in place of 4800, for example.
    LineSettings badSize = settings(19200, 4, kEvenParity, kOneStopBit, lineflag::kBinary);
    EXPECT_FALSE(port->setLineSettings(badSize));
    // The exact code is left open here; that the failure is recorded is what counts.
    EXPECT_TRUE(port->lastError().failed());

    LineSettings got;
    ASSERT_TRUE(port->getLineSettings(got));
    EXPECT_EQ(got, good);
    EXPECT_EQ(blockOf(*port).BaudRate, 4800u);
}

TEST(WinSerialPort, NamesBeyondCom9AndTheWindowsDefaults) {
    // The session maps COM10 and COM11 as one pair.
    for (const char *name : {"COM10", "com10", "\\\\.\\COM10"}) {
        // The port closes at the end of each round, which frees the device for the next spelling
        // of the same name.
        auto [port, error] = openSerialPort(name);
        ASSERT_NE(port, nullptr) << name << ": " << error.describe();
        EXPECT_FALSE(error.failed());
    }
    EXPECT_EQ(defaultPortDevice(3), "\\\\.\\COM3");
    EXPECT_EQ(defaultPortDevice(12), "\\\\.\\COM12");
    test::ScopedComMapping unset(2, "");
    EXPECT_EQ(portDeviceName(2), "\\\\.\\COM2");
}

TEST(WinSerialPort, OpenFailuresGiveWindowsErrorCodes) {
    struct Case {
        const char *device;
        PortError error;
    };
    const Case cases[] = {
        {"COM200", {PortErrorKind::NotFound, ERROR_FILE_NOT_FOUND}},
        {"\\\\.\\vexlor-no-such-device", {PortErrorKind::NotFound, ERROR_FILE_NOT_FOUND}},
        // A remote port goes through the same open and fails with the system's own code: nothing
        // serves port 1 here.
        {"rfc2217://127.0.0.1:1", {PortErrorKind::Other, WSAECONNREFUSED}},
        {"tcp://127.0.0.1:1", {PortErrorKind::Other, WSAECONNREFUSED}},
    };
    for (const Case &c : cases) {
        const auto [port, error] = openSerialPort(c.device);
        EXPECT_EQ(port, nullptr) << c.device;
        // The remote port's refusal also says why in words; kind and code are what is compared.
        EXPECT_EQ((PortError{error.kind, error.code}), c.error)
            << c.device << ": " << error.describe();
    }
    // Something that opens but is no serial device.
    const auto [port, error] = openSerialPort("NUL");
    EXPECT_EQ(port, nullptr);
    EXPECT_TRUE(error.failed());
    EXPECT_EQ(error.kind, PortErrorKind::NotSerialDevice) << error.code;
}

// The kinds the Windows codes stand for, and what the user reads for them.
TEST(WinSerialPort, WindowsErrorCodesHaveKinds) {
    const struct {
        DWORD code;
        PortErrorKind kind;
        const char *text;
    } cases[] = {
        {ERROR_SUCCESS, PortErrorKind::None, "no error"},
        {ERROR_FILE_NOT_FOUND, PortErrorKind::NotFound, "not present"},
        {ERROR_ACCESS_DENIED, PortErrorKind::Busy, "busy (in use)"},
        {ERROR_INVALID_FUNCTION, PortErrorKind::NotSerialDevice, "not a serial device"},
        {ERROR_GEN_FAILURE, PortErrorKind::DeviceGone, "device gone"},
        {ERROR_DEVICE_REMOVED, PortErrorKind::DeviceGone, "device gone"},
        {ERROR_OPERATION_ABORTED, PortErrorKind::DeviceGone, "device gone"},
        {ERROR_INVALID_PARAMETER, PortErrorKind::InvalidSetting, "setting not supported"},
    };
    for (const auto &c : cases) {
        // The original code stays in the error next to its kind, so codes that share a kind, as
        // the three for a gone device do, can still be told apart.
        const PortError error = portErrorOf(static_cast<int>(c.code));
        EXPECT_EQ(error, (PortError{c.kind, static_cast<int>(c.code)})) << c.code;
        EXPECT_EQ(error.describe(), c.text) << c.code;
    }
    // Codes without a kind of their own are told in the system's words.
    const PortError other = portErrorOf(ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(other.kind, PortErrorKind::Other);
    EXPECT_FALSE(other.describe().empty());
    // System message texts end in a line break, which would split the line a user reads, so
    // describe() has to take it off.
    EXPECT_NE(other.describe().back(), '\n');
}

TEST(WinSerialPort, SecondOpenIsRefused) {
    VEXLOR_SKIP_UNDER_WINE(ExclusiveOpen);
    PtyPair pty;
    auto first = openPort(pty.devicePath());
    // The first port must stay open while the second open is tried; it is this handle that makes
    // Windows answer with access denied.
    ASSERT_NE(first, nullptr);
    const auto [second, error] = openSerialPort(pty.devicePath());
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(error, (PortError{PortErrorKind::Busy, ERROR_ACCESS_DENIED}));
}

// The ports Windows lists are found by their COM names, in number order, and each of COM1..COM8
// stands for the system's own port of that number; COM10 and beyond are named, never moved down.
TEST(WinSerialPort, DiscoveryListsTheSystemsComPortsByNumber) {
    const std::vector<SerialDeviceInfo> devices = discoverSerialDevices(DiscoveryRoots{});
    // Drops the three letters of "COM", so "COM12" gives 12. A name without digits after them
    // makes stoi throw, which fails the test.
    auto numberOf = [](const std::string &name) { return std::stoi(name.substr(3)); };
    // Comparing numbers puts COM9 before COM10, where comparing text would turn them round.
    // Strictly less also rules out a port listed twice. With no device or one there is nothing to
    // compare.
    for (std::size_t i = 1; i < devices.size(); ++i) {
        EXPECT_LT(numberOf(devices[i - 1].name), numberOf(devices[i].name));
    }
    // The session's COM pairs are the ports this machine has for certain.
    const char *pairs = std::getenv("VEXLOR_TEST_COM_PAIRS");
    // Without the variable there is no port to look for, so the test fails here instead of passing
    // with nothing checked.
    ASSERT_NE(pairs, nullptr);
    std::istringstream in(pairs);
    std::string pair;
    std::vector<std::string> names;
    while (in >> pair) {
        // Pairs are separated by blanks and their halves by a colon: "COM10:COM11" gives COM10 and
        // COM11. A word without a colon gives itself twice, as npos + 1 wraps to 0.
        names.push_back(pair.substr(0, pair.find(':')));
        names.push_back(pair.substr(pair.find(':') + 1));
    }
    ASSERT_FALSE(names.empty());
    const PortAssignment ports =
        assignPorts(devices, {}, [](const std::string &) { return std::string(); });
    for (const std::string &name : names) {
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [&](const SerialDeviceInfo &d) { return d.name == name; });
        ASSERT_NE(found, devices.end()) << name;
        EXPECT_EQ(found->path, "\\\\.\\" + name);
        const int number = numberOf(name);
        // The slots count from 0, so COM1 is looked up at index 0. Numbers above kPortCount have
        // no slot to look at.
        if (number <= kPortCount) {
            EXPECT_EQ(ports[static_cast<std::size_t>(number - 1)].device, found->path);
        }
    }
    // On the command line a listed port beyond COM8 is found by its name, any device name as given.
    const PortOverview overview{devices, ports};
    EXPECT_EQ(resolvePortName("COM10", overview, {}).device, "\\\\.\\COM10");
    // Number 0 means that the device was found without being one of the numbered ports.
    EXPECT_EQ(resolvePortName("COM10", overview, {}).number, 0);
    EXPECT_EQ(resolvePortName("\\\\.\\COM77", overview, {}).device, "\\\\.\\COM77");
    EXPECT_FALSE(resolvePortName("COM77", overview, {}).error.empty());
    for (const AssignedPort &port : ports) {
        // A negative index marks a slot that no discovered device fills. The others must hold a
        // device whose own number is within the slots, so COM10 cannot turn up as a lower port.
        if (port.deviceIndex >= 0) {
            EXPECT_LE(numberOf(devices[static_cast<std::size_t>(port.deviceIndex)].name),
                      kPortCount);
        }
    }
}

// Input that a wait took in is the next read's, in order, and a receive purge drops it.
TEST(WinSerialPort, InputTakenInByAWaitIsReadInOrderOrPurged) {
    PtyPair pty;
    auto port = openPort(pty.devicePath());
    ASSERT_NE(port, nullptr);
    // With these time-outs a read returns at once with what is there, so the counts below show
    // what the port held and not what arrived during the read.
    ASSERT_TRUE(port->setTimeouts(test::kReturnAtOnce));
    PortWaiter waiter;

    pty.send(std::string("abcdef"));
    ASSERT_TRUE(waiter.wait(port.get(), nullptr, 10000).first);
    std::vector<std::uint8_t> got(3);
    int count = 0;
    // Three of the six bytes are asked for, so the port has to keep "def" for the next read,
    // whether the wait or the driver holds it.
    ASSERT_TRUE(port->read(got.data(), 3, count));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::string(got.begin(), got.end()), "abc");
    EXPECT_TRUE(port->hasInput());
    std::vector<std::uint8_t> rest(16);
    ASSERT_TRUE(port->read(rest.data(), 16, count));
    EXPECT_EQ(std::string(rest.begin(), rest.begin() + count), "def");

    pty.send(std::string("xyz"));
    ASSERT_TRUE(waiter.wait(port.get(), nullptr, 10000).first);
    // The purge has to reach the bytes the wait already took out of the driver as well as the
    // driver's own queue.
    ASSERT_TRUE(port->purge(kPurgeRxClear));
    EXPECT_FALSE(port->hasInput());
    // An empty port is no failure: the read succeeds with a count of 0.
    ASSERT_TRUE(port->read(rest.data(), 16, count));
    EXPECT_EQ(count, 0);
}

// What the Windows build cannot open says so at the open, as a reason the user can read, and
// never reaches the device calls (a virtual port's path). Remote ports it opens.
TEST(WinSerialPort, PortsWindowsCannotMakeSayWhy) {
    const struct {
        const char *name;
        const char *reason;
    } cases[] = {
        {"pty:C:\\vexlor\\thru", "needs a virtual COM driver"},
    };
    for (const auto &c : cases) {
        const OpenedPort opened = openSerialPort(c.name);
        EXPECT_EQ(opened.port, nullptr) << c.name;
        EXPECT_EQ(opened.error.code, ERROR_NOT_SUPPORTED) << c.name;
        EXPECT_NE(opened.error.detail.find(c.reason), std::string::npos)
            << c.name << ": " << opened.error.detail;
    }
}

// What the driver tells of the line becomes line reports: the modem inputs by their change from
// the levels last seen, then a break once however it was told, and the line errors.
TEST(WinSerialPort, TheDriversLineNewsBecomeLineReports) {
    using K = LineEventKind;
    constexpr std::uint32_t kUnread = 0xFFFFFFFFu; // the levels could not be read this time
    const struct Case {
        const char *name;
        CommModemLevels before;
        std::uint32_t modemNow;
        std::uint32_t events;
        std::uint32_t errors;
        std::vector<K> want;
    } cases[] = {
        {"the first levels are only kept", {}, MS_CTS_ON | MS_RLSD_ON, EV_CTS, 0, {}},
        {"each input that changed, in order",
         {true, MS_CTS_ON | MS_RING_ON},
         MS_DSR_ON | MS_RLSD_ON,
         EV_CTS | EV_DSR | EV_RLSD | EV_RING,
         0,
         {K::CtsOff, K::DsrOn, K::DcdOn, K::RiOff}},
        {"an event without a change", {true, MS_CTS_ON}, MS_CTS_ON, EV_CTS, 0, {}},
        {"levels not read", {true, MS_CTS_ON}, kUnread, EV_CTS, 0, {}},
        {"a break told twice is one", {true, 0}, kUnread, EV_BREAK, CE_BREAK, {K::Break}},
        {"a break by its event alone", {true, 0}, kUnread, EV_BREAK, 0, {K::Break}},
        {"the line errors",
         {true, 0},
         kUnread,
         EV_ERR,
         CE_RXPARITY | CE_FRAME | CE_OVERRUN,
         {K::Parity, K::Framing, K::Overrun}},
        {"the driver's own queue overflowing", {true, 0}, kUnread, 0, CE_RXOVER, {K::Overrun}},
        {"a change and an error together",
         {true, 0},
         MS_DSR_ON,
         EV_DSR | EV_ERR,
         CE_FRAME,
         {K::DsrOn, K::Framing}},
    };
    for (const Case &c : cases) {
        CommModemLevels levels = c.before;
        std::vector<LineReport> out;
        const std::uint32_t *now = c.modemNow == kUnread ? nullptr : &c.modemNow;
        commLineReports(levels, now, c.events, c.errors, out);
        std::vector<K> kinds;
        for (const LineReport &report : out) {
            EXPECT_EQ(report.offset, -1) << c.name;
            kinds.push_back(report.kind);
        }
        EXPECT_EQ(kinds, c.want) << c.name;
        // The levels seen are the next look's baseline; levels not read leave the old ones.
        EXPECT_TRUE(levels.known || now == nullptr) << c.name;
        EXPECT_EQ(levels.status, now != nullptr ? c.modemNow : c.before.status) << c.name;
    }
}

} // namespace
} // namespace vexlor
