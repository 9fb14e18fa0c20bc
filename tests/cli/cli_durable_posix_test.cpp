// vexlor-cli capture when things go wrong around it, the POSIX cases: a disk that fills up (a
// small tmpfs), a limit on address space (setrlimit), ports that another process holds, named
// by process id, and devices reached through symbolic links.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include "cli/growing_save.h"
#include "cli_durable_util.h"
#include "serialport/device_users.h"
#include "support/cli_process.h"
#include "support/device_holder.h"
#include "support/fake_device_tree.h"
#include "support/limited_run.h"

namespace vexlor::test {
namespace {

TEST_F(CliDurable, AFullDiskIsReportedAtOnceAndTheCaptureEndsUpInAFallbackFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const std::string small = dir.file("small");
    std::filesystem::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::string fallbackDir = dir.file("fallback");
    std::filesystem::create_directory(fallbackDir);
    ScopedEnvironment tmp("TMPDIR", fallbackDir);

    const std::string vex = small + "/full.VEX";
    CliProcess cli({"capture", "--port", "COM3", "--save", vex, "--dump"});
    ASSERT_TRUE(cli.stderrHas("vexlor-cli: capturing", kGenerousMs)) << cli.err();
    // More than 64 KB of entries: the partial file cannot hold them.
    const std::string bytes = pattern(40000, 4);
    device.send(bytes);
    ASSERT_TRUE(cli.stderrHas("goes on in memory", kGenerousMs)) << cli.err();
    EXPECT_NE(cli.err().find("Error writing file \"" + cli::partialPathFor(vex) + "\": Disk full"),
              std::string::npos)
        << cli.err();
    // The capture goes on in memory: what comes after the failure is kept too. The dump shows
    // when every byte is in the log (one two-digit cell per entry).
    const std::string more = pattern(500, 5);
    device.send(more);
    auto cells = [](const std::string &out) {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 2 < out.size(); ++i) {
            n += out[i] == ' ' && out[i + 1] != '<' && out[i + 1] != '>' ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(cli.readUntil(
        [&](const std::string &out, const std::string &) { return cells(out) >= 40500; },
        kGenerousMs));
    const std::string fallback = fallbackDir + "/vexlor-full-";
    cli.signal(SIGTERM);
    EXPECT_EQ(cli.wait(), 1) << cli.err();
    EXPECT_NE(cli.err().find("captured 40500 entries"), std::string::npos) << cli.err();
    const auto named = cli.err().find("the capture was saved to \"" + fallback);
    ASSERT_NE(named, std::string::npos) << cli.err();
    const auto start = named + std::string("the capture was saved to \"").size();
    const std::string path = cli.err().substr(start, cli.err().find('"', start) - start);
    EXPECT_EQ(receivedIn(path), bytes + more);
    EXPECT_FALSE(exists(vex));
    EXPECT_FALSE(exists(cli::partialPathFor(vex))); // the whole copy exists: space is freed
}

// vexlor-cli with its address space limited (as `ulimit -v` does); its outputs through files in
// dir.
LimitedRun runLimited(const ScratchDir &dir, rlim_t limit, const std::vector<std::string> &args) {
    return runCliLimited(limit, args, dir.file("out.txt"), dir.file("err.txt"));
}

// From tight to roomy, as `ulimit -v` sets it: at every limit the tool either captures or says
// why it cannot and exits 1, never ends on a signal (an abort). The log and its times leave room
// for the threads that start after them, so from a modest limit on it captures.
TEST_F(CliDurable, UnderAnyAddressSpaceLimitACaptureStartsOrSaysWhyAndNeverAborts) {
    if (kSanitized) {
        GTEST_SKIP() << "sanitizers reserve their own shadow address space";
    }
    struct Case {
        rlim_t megabytes;
        bool captures; // false: either outcome, as long as it is said
    };
    const Case cases[] = {{40, false}, {64, false}, {100, true}, {150, true},
                          {200, true}, {256, true}, {300, true}, {400, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.megabytes) + " MB");
        const LimitedRun r =
            runLimited(dir, c.megabytes << 20, {"capture", "--port", "COM3", "--duration", "0.2"});
        ASSERT_FALSE(r.signalled) << "ended by a signal:\n" << r.err;
        ASSERT_NE(r.code, -1) << "not started:\n" << r.err;
        EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
        if (c.captures) {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_NE(r.err.find("vexlor-cli: capturing"), std::string::npos) << r.err;
        } else if (r.code != 0) {
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.err.find("vexlor-cli: "), std::string::npos) << r.err;
        }
    }
}

TEST_F(CliDurable, UnderAnAddressSpaceLimitTheLogIsSmallerAndSaysSoAndFilesStillRead) {
    if (kSanitized) {
        GTEST_SKIP() << "sanitizers reserve their own shadow address space";
    }
    constexpr rlim_t kLimit = 400u << 20; // far below the largest log, enough for the program
    const std::string vex = dir.file("small.VEX");
    const LimitedRun capture =
        runLimited(dir, kLimit, {"capture", "--port", "COM3", "--save", vex, "--duration", "0.3"});
    ASSERT_EQ(capture.code, 0) << capture.err;
    EXPECT_NE(capture.err.find("the capture log can grow to "), std::string::npos) << capture.err;
    EXPECT_NE(capture.err.find("the capture times have room for "), std::string::npos)
        << capture.err;

    // A valid file: info and export need no more than the file.
    SessionSettings settings;
    std::vector<std::uint8_t> entries(800, LogIn);
    CaptureLog log;
    log.append(LogIn, entries.data(), 400);
    ASSERT_TRUE(saveSession(vex, settings, log.view()).ok());
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"info", vex},
          std::vector<std::string>{"export", vex, "-o", dir.file("small.TXT")}}) {
        const LimitedRun r = runLimited(dir, kLimit, args);
        EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
    }
    EXPECT_TRUE(exists(dir.file("small.TXT")));
}

TEST_F(CliDurable, OpenFailuresNameTheDeviceAndTheReason) {
    const std::string plain = dir.file("plain-file");
    writeFile(plain, "not a tty");
    // A pty held by another process (a running capture) is busy, and the reason names it.
    PtyPair held;
    ScopedComMapping com5(5, held.devicePath());
    CliProcess holder({"capture", "--port", "COM5"});
    ASSERT_TRUE(holder.stderrHas("vexlor-cli: capturing", kGenerousMs)) << holder.err();

    const struct {
        std::string device;
        PortErrorKind kind;
        std::string reason;
    } cases[] = {
        {dir.file("missing"), PortErrorKind::NotFound, ": not found"},
        {plain, PortErrorKind::NotSerialDevice, ": not a serial device"},
        {held.devicePath(), PortErrorKind::Busy, ": in use by PID "},
    };
    for (const auto &c : cases) {
        const auto [port, error] = openSerialPort(c.device);
        EXPECT_EQ(port, nullptr) << c.device;
        EXPECT_EQ(error.kind, c.kind) << c.device;
        EXPECT_EQ(openFailureReason(c.device, error).rfind(c.device + c.reason, 0), 0U)
            << openFailureReason(c.device, error);
        // The command line gives the same second line after the window's message.
        ScopedComMapping com6(6, c.device);
        std::string err;
        EXPECT_EQ(runCli({"capture", "--port", "COM6", "--duration", "1"}, nullptr, &err), 1);
        EXPECT_NE(err.find("vexlor-cli: Cannot open serial port COM6!\nvexlor-cli: " + c.device +
                           c.reason),
                  std::string::npos)
            << err;
    }
    const PortError busy = openSerialPort(held.devicePath()).error;
    EXPECT_NE(openFailureReason(held.devicePath(), busy).find("(vexlor-cli)"), std::string::npos);
    // Root opens anything, so the permission reason is shown by its error alone.
    EXPECT_NE(openFailureReason(plain, {PortErrorKind::PermissionDenied, EACCES})
                  .find(": permission denied; add your user to the "),
              std::string::npos);
}

TEST_F(CliDurable, APortThatAnotherProcessHoldsWithoutALockIsOpenedWithAWarningNamingIt) {
    // A terminal program holds the device beside us. This test process, which holds the pair's
    // master (and its near end), is the device itself and is not named.
    const DeviceHolder terminal = DeviceHolder::opening(device.devicePath());
    ASSERT_TRUE(terminal.holding());
    CliProcess cli({"capture", "--port", "COM3", "--duration", "0.2"});
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    EXPECT_NE(cli.err().find("is also open in PID " + std::to_string(terminal.pid())),
              std::string::npos)
        << cli.err();
    EXPECT_EQ(cli.err().find("PID " + std::to_string(::getpid())), std::string::npos) << cli.err();
}

TEST(SameDevice, ASymbolicLinkAndItsTargetAreOneDevice) {
    ScratchDir dir;
    PtyPair pty;
    const std::string link = dir.file("link");
    std::filesystem::create_symlink(pty.devicePath(), link);
    EXPECT_TRUE(sameDevice(link, pty.devicePath()));
    EXPECT_TRUE(sameDevice(dir.file("none"), dir.file("none")));
    PtyPair other;
    EXPECT_FALSE(sameDevice(link, other.devicePath()));
    EXPECT_FALSE(sameDevice(dir.file("none"), pty.devicePath()));
}

} // namespace
} // namespace vexlor::test
