// The virtual port: a pseudo-terminal made for the program under test and published at PATH.
// The tests play that program themselves (open PATH, tcsetattr, read, write).

#include "serialport/posix_waitable.h"
#include "serialport/requested_settings.h"
#include "serialport/serial_port.h"
#include "serialport/virtual_port.h"
#include "support/program_under_test.h"
#include "support/session_test_files.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace vexlor {
namespace {

namespace fs = std::filesystem;

using test::ProgramUnderTest;
using test::TempFolder;

// Reads from the port until count bytes have come, waiting on its descriptor between reads.
std::string readPort(SerialPort &port, std::size_t count) {
    // The result may be shorter than count once twenty seconds have passed, or longer when one
    // read brings more, since each read takes up to 256 bytes. Callers compare the whole string,
    // so both cases show up as a mismatch.
    std::string got;
    // The cast is to a reference, so a port of another type throws std::bad_cast here instead of
    // giving a null pointer.
    const int fd = dynamic_cast<PosixWaitable &>(port).pollFd();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
        std::uint8_t buffer[256];
        int n = 0;
        EXPECT_TRUE(port.readAvailable(buffer, sizeof buffer, n));
        got.append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(n));
        // Waiting only after an empty read drains queued bytes without delay. The 100 ms limit
        // brings the loop back to its deadline even if the descriptor stays quiet, and the result
        // of poll is ignored because the next read decides.
        if (n == 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 100);
        }
    }
    return got;
}

// Waits on the port until the program's settings change is offered.
bool awaitRequest(SerialPort &port) {
    auto &requests = dynamic_cast<RequestsLineSettings &>(port);
    const int fd = dynamic_cast<PosixWaitable &>(port).pollFd();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The request is looked for before the first read, so one that is already known returns at
    // once and no data is touched.
    while (!requests.settingsRequested() && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        // Each pass also reads, and must get nothing: bytes the program wrote after its settings
        // change have to stay back until that change has been taken.
        std::uint8_t buffer[64];
        int n = 0;
        EXPECT_TRUE(port.readAvailable(buffer, sizeof buffer, n));
        EXPECT_EQ(n, 0) << "data read before the settings change that came first";
    }
    return requests.settingsRequested();
}

// The prefix is matched with its case and needs at least one character after it. For a name that
// is not virtual, virtualPortPath gives an empty string instead of the name itself.
TEST(VirtualPort, NamesArePtyAndAPath) {
    EXPECT_TRUE(isVirtualPortName("pty:/tmp/x"));
    EXPECT_TRUE(isVirtualPortName("pty:x"));
    EXPECT_FALSE(isVirtualPortName("pty:"));
    EXPECT_FALSE(isVirtualPortName("/dev/pts/3"));
    EXPECT_FALSE(isVirtualPortName("PTY:/tmp/x"));
    EXPECT_EQ(virtualPortPath("pty:/run/user/1/vexlor/COM2"), "/run/user/1/vexlor/COM2");
    EXPECT_EQ(virtualPortPath("/dev/ttyS1"), "");
}

TEST(VirtualPort, PublishesAUserOnlyTerminalAndRemovesItsLinkAtClose) {
    TempFolder dir;
    const std::string path = dir.path() / "COM2";
    OpenedPort opened = openSerialPort("pty:" + path);
    ASSERT_TRUE(opened) << opened.error.describe() << " " << opened.error.detail;

    std::error_code error;
    // This has to stop the test on failure, because the read_symlink call below has no error
    // argument and throws when PATH is not a link.
    ASSERT_TRUE(fs::is_symlink(path, error));
    // With a start position of 0, rfind can match only at the beginning, so 0 means "starts with
    // /dev/pts/".
    EXPECT_EQ(fs::read_symlink(path).string().rfind("/dev/pts/", 0), 0u);
    struct stat st {};
    // Unlike the checks above, stat follows the link, so the type and mode seen here are those of
    // the terminal itself.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    {
        ProgramUnderTest program(path);
        ASSERT_TRUE(program.opened());
        // The program starts at 9600, so the 115200 it reads back further down can only have come
        // from the port.
        ASSERT_TRUE(program.setLine(B9600, 0));
        // Settings made on the port reach the program's end: rate and stop bits.
        LineSettings session;
        session.baudRate = 115200;
        ASSERT_TRUE(opened.port->setLineSettings(session));
        termios tio{};
        ASSERT_EQ(::tcgetattr(program.fd(), &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
        EXPECT_FALSE(dynamic_cast<RequestsLineSettings &>(*opened.port).settingsRequested())
            << "our own change is not the program's";

        program.write("to the device");
        EXPECT_EQ(readPort(*opened.port, 13), "to the device");
        int written = 0;
        const std::string reply = "from the device";
        ASSERT_TRUE(
            opened.port->writeAvailable(reinterpret_cast<const std::uint8_t *>(reply.data()),
                                        static_cast<int>(reply.size()), written));
        // A true result alone does not say that all bytes were taken; the count in written does.
        EXPECT_EQ(written, static_cast<int>(reply.size()));
        EXPECT_EQ(program.read(reply.size()), reply);
    }
    opened.port.reset();
    // symlink_status does not follow the link. Asking fs::exists for the path alone would report a
    // link left dangling by the closed terminal as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path, error))) << "the link outlived the port";
}

TEST(VirtualPort, OffersTheProgramsSettingsAheadOfItsNextBytes) {
    TempFolder dir;
    const std::string path = dir.path() / "COM2";
    OpenedPort opened = openSerialPort("pty:" + path);
    ASSERT_TRUE(opened);
    auto &requests = dynamic_cast<RequestsLineSettings &>(*opened.port);
    ProgramUnderTest program(path);
    ASSERT_TRUE(program.opened());

    // No parity: a pseudo-terminal drops PARENB, and the C library then fails the call.
    ASSERT_TRUE(program.setLine(B57600, CS8 | CSTOPB | CRTSCTS));
    // Written before anything is read from the port, so the change and the data are both waiting
    // when awaitRequest starts, and their order is really put to the test.
    program.write("after");
    ASSERT_TRUE(awaitRequest(*opened.port));

    LineSettings device; // what the monitored device has: 8E1 at 9600, DTR on
    device.byteSize = 8;
    device.parity = kEvenParity;
    device.flags = lineflag::kBinary | lineflag::kDtrControlEnable;
    // The argument is the base, and what the terminal can show is laid over it: 57600, two stop
    // bits and hardware flow come from the program, even parity and DTR from device. Taking the
    // request also clears it, as the next line checks.
    const LineSettings wanted = requests.takeRequestedSettings(device);
    EXPECT_FALSE(requests.settingsRequested());
    EXPECT_EQ(wanted.baudRate, 57600u);
    EXPECT_EQ(wanted.stopBits, kTwoStopBits);
    EXPECT_TRUE(lineflag::wantsHardwareFlow(wanted.flags));
    // What a pseudo-terminal cannot show stays the device's.
    EXPECT_EQ(wanted.byteSize, 8);
    EXPECT_EQ(wanted.parity, kEvenParity);
    // DTR control is a field within the flags, so it is masked out first and then compared as a
    // value.
    EXPECT_EQ(wanted.flags & lineflag::kDtrControlMask, lineflag::kDtrControlEnable);
    // The bytes held back behind the request must still arrive complete once it has been taken.
    EXPECT_EQ(readPort(*opened.port, 5), "after");

    // Setting the same again is no request; a different rate is.
    ASSERT_TRUE(program.setLine(B57600, CS8 | CSTOPB | CRTSCTS));
    // This call differs from the last in everything checked below: the rate is 19200, no CSTOPB
    // means one stop bit, no CRTSCTS ends hardware flow, and IXON with IXOFF asks for software
    // flow in both directions.
    ASSERT_TRUE(program.setLine(B19200, CS8, IXON | IXOFF));
    ASSERT_TRUE(awaitRequest(*opened.port));
    // The base now has hardware flow on, so the result is right only if the overlay also clears
    // what the program turned off, not just adds what it turned on.
    const LineSettings next = requests.takeRequestedSettings(wanted);
    EXPECT_EQ(next.baudRate, 19200u);
    EXPECT_EQ(next.stopBits, kOneStopBit);
    EXPECT_FALSE(lineflag::wantsHardwareFlow(next.flags));
    EXPECT_EQ(next.flags & (lineflag::kOutX | lineflag::kInX), lineflag::kOutX | lineflag::kInX);
}

TEST(VirtualPort, AProgramThatClosesTheTerminalNeitherHangsItUpNorLosesTheDevicesBytes) {
    TempFolder dir;
    const std::string path = dir.path() / "COM2";
    OpenedPort opened = openSerialPort("pty:" + path);
    ASSERT_TRUE(opened);
    const int fd = dynamic_cast<PosixWaitable &>(*opened.port).pollFd();
    {
        ProgramUnderTest program(path);
        ASSERT_TRUE(program.opened());
    }
    // Nobody has the terminal open: the master is quiet (not hung up), and what the device says
    // waits for the next program.
    pollfd p{fd, POLLIN, 0};
    // A timeout of 0 only looks. poll reports POLLHUP even when it was not asked for, so a result
    // of 0 rules out a hang-up as well as data; a hung-up master would wake every wait on this
    // descriptor at once.
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "revents " << p.revents;
    int written = 0;
    ASSERT_TRUE(
        opened.port->writeAvailable(reinterpret_cast<const std::uint8_t *>("kept"), 4, written));
    EXPECT_EQ(written, 4);
    // Opened only after the write, so the bytes it reads must have been kept while no program was
    // there.
    ProgramUnderTest again(path);
    ASSERT_TRUE(again.opened());
    EXPECT_EQ(again.read(4), "kept");
}

TEST(VirtualPort, AStaleLinkIsReplacedAndASecondMonitorRefused) {
    TempFolder dir;
    const std::string path = dir.path() / "COM2";
    // Left by a Vexlor that was killed: a link to a terminal nobody holds PATH for.
    fs::create_symlink("/dev/pts/4095", path);
    OpenedPort first = openSerialPort("pty:" + path);
    ASSERT_TRUE(first) << first.error.detail;
    // The target names the first port's terminal, so comparing it again later shows whether a
    // refused open has replaced the link.
    const fs::path ours = fs::read_symlink(path);
    EXPECT_NE(ours, fs::path("/dev/pts/4095"));

    OpenedPort second = openSerialPort("pty:" + path);
    EXPECT_FALSE(second);
    EXPECT_EQ(second.error.kind, PortErrorKind::Busy);
    EXPECT_NE(second.error.detail.find("another monitor"), std::string::npos)
        << second.error.detail;
    EXPECT_EQ(fs::read_symlink(path), ours) << "the refused open touched the first one's link";

    // Also through another spelling of the same PATH.
    OpenedPort third = openSerialPort("pty:" + (dir.path() / "." / "COM2").string());
    // The extra "." gives a different string for the same file, so two names compared as plain
    // text would not be found equal.
    EXPECT_FALSE(third);

    // Closing the first port must give up its hold on PATH, or the fourth open would be refused
    // like the second.
    first.port.reset();
    OpenedPort fourth = openSerialPort("pty:" + path);
    EXPECT_TRUE(fourth) << fourth.error.detail;
}

TEST(VirtualPort, ALinkSomebodyElseMadeMeanwhileIsNotRemovedAtClose) {
    TempFolder dir;
    const std::string path = dir.path() / "COM2";
    OpenedPort opened = openSerialPort("pty:" + path);
    ASSERT_TRUE(opened);
    // The port is still open while its link is swapped for one that leads elsewhere, so at close
    // the mere presence of a link at PATH is no proof that it is the port's own.
    fs::remove(path);
    fs::create_symlink("/dev/null", path);
    opened.port.reset();
    std::error_code error;
    EXPECT_TRUE(fs::is_symlink(path, error));
    EXPECT_EQ(fs::read_symlink(path), fs::path("/dev/null"));
}

// Each bad PATH: refused with a reason the user can act on, and whatever is there left as found.
TEST(VirtualPort, BadPathsAreRefusedAndLeftAlone) {
    TempFolder dir;
    const std::string file = dir.path() / "file";
    std::ofstream(file) << "keep me";
    fs::create_directory(dir.path() / "directory");
    fs::create_symlink(file, dir.path() / "foreign-link");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod((dir.path() / "node").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    }
    fs::create_directory(dir.path() / "locked");
    // Without write permission the folder can still be searched, so the open gets as far as
    // finding that nothing can be created in it.
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);

    struct Case {
        std::string path;
        std::string reason; // words of the detail
        bool needsRoot = false;
        bool needsNonRoot = false;
    };
    // Joining an empty name adds only a separator, so the last path ends in a slash and names no
    // file.
    const Case cases[] = {
        {dir.path() / "missing/COM2", "does not exist"},
        {dir.path() / "locked/COM2", "may not be written", false, true},
        {dir.path() / "directory", "is a directory"},
        {file, "is a file"},
        {dir.path() / "node", "device node", true},
        {dir.path() / "foreign-link", "did not make"},
        {"/dev/vexlor-test-COM2", "never made under /dev"},
        {dir.path() / "", "path of a file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        if ((c.needsRoot && !root) || (c.needsNonRoot && root)) {
            continue; // root may write anywhere, and only root makes device nodes
        }
        std::error_code error;
        // Taken with an error argument because some paths do not exist; "not found" is then a type
        // like the others, and the comparison after the open also proves that nothing was created.
        // Links are not followed, so the foreign link counts as a link.
        const fs::file_status before = fs::symlink_status(c.path, error);
        OpenedPort opened = openSerialPort("pty:" + c.path);
        EXPECT_FALSE(opened);
        EXPECT_NE(opened.error.detail.find(c.reason), std::string::npos) << opened.error.detail;
        EXPECT_EQ(fs::symlink_status(c.path, error).type(), before.type());
    }
    // The type alone would not reveal a file that was emptied or rewritten, so the content is read
    // back too.
    std::ifstream kept(file);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_EQ(fs::read_symlink(dir.path() / "foreign-link"), fs::path(file));
}

} // namespace
} // namespace vexlor
