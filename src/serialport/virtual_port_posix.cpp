// The virtual port on POSIX: a pseudo-terminal master in packet mode, its slave published as a
// symbolic link (virtual_port.h).
//
// Who holds PATH. Each open claims PATH by binding an abstract local socket named after the
// PATH's real directory and its file name. The kernel frees the name when its descriptor is
// closed, also when the process dies however it dies, so the claim is exact where a lock file
// would outlive a killed process: a second monitor asking for the same PATH (in this process or
// another) fails to bind and is refused, and a link found at PATH while we hold the claim cannot
// belong to a live Vexlor; it is stale.
//
// Which links are ours. Only a symbolic link to a /dev/pts terminal is taken for a link Vexlor
// made; anything else at PATH is refused and left alone. At close the link is removed only if it
// still points to our slave, so a link somebody replaced meanwhile stays.
//
// Why we keep a slave descriptor. A master whose slave nobody has open polls hung up (POLLHUP)
// for as long as that lasts: a loop waiting on it would spin between a program's close and its
// next open. Holding the slave ourselves keeps the master quiet and the terminal's settings in
// place between the program's opens; the program's opens and closes are then invisible to us,
// which is what a real device's line is too.
//
// Following the program's settings. The slave runs with EXTPROC and the master in packet mode
// (TIOCPKT): every tcsetattr on the slave then queues a TIOCPKT_IOCTL status for the master,
// which a read returns alone, ahead of the data written after the change. A read that meets it
// looks at the slave's termios and returns no data, so the capture loop takes the request before
// it reads (and forwards) the program's next bytes. Changes of what the program cannot tell us
// (data bits, parity: the pseudo-terminal forces 8N1) are not requests.

#include "serialport/posix_waitable.h"
#include "serialport/read_deadline.h"
#include "serialport/requested_settings.h"
#include "serialport/serial_port_base.h"
#include "serialport/termios_rates.h"
#include "serialport/virtual_port.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace vexlor {
namespace {

constexpr const char *kPtsRoot = "/dev/pts/";

// The termios fields a program can change on a pseudo-terminal and we can follow.
struct FollowedBits {
    speed_t speed = B0;
    tcflag_t cflag = 0;
    tcflag_t iflag = 0;
    cc_t start = 0;
    cc_t stop = 0;
    bool operator==(const FollowedBits &) const = default;
};

constexpr tcflag_t kCflagFollowed = CSTOPB | CRTSCTS;
constexpr tcflag_t kIflagFollowed = IXON | IXOFF;

FollowedBits followedBits(const termios &tio) {
    return {cfgetospeed(&tio), tio.c_cflag & kCflagFollowed, tio.c_iflag & kIflagFollowed,
            tio.c_cc[VSTART], tio.c_cc[VSTOP]};
}

// A descriptor closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept
        : fd_(std::exchange(other.fd_, -1)) {}
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

PortError refusal(PortErrorKind kind, int code, std::string sentence) {
    return PortError{kind, code, std::move(sentence)};
}

std::string directoryOf(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string linkTarget(const std::string &path) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string{} : std::string(target, static_cast<std::size_t>(n));
}

// Claims PATH (its real directory and name) for this open: the descriptor that holds the claim,
// or an error when another monitor holds it.
Fd claimPath(const std::string &realDirectory, const std::string &name, PortError &error) {
    Fd claim(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!claim.valid()) {
        error = portErrorOf(errno);
        return Fd{};
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Abstract names (a leading NUL) are freed by the kernel with the descriptor. A long path is
    // named by its hash: two PATHs sharing one is as harmless as it is unlikely (a refusal).
    std::string key = "vexlor-pty:" + realDirectory + "/" + name;
    if (key.size() >= sizeof address.sun_path - 1) {
        key = "vexlor-pty#" + std::to_string(std::hash<std::string>{}(key));
    }
    std::memcpy(address.sun_path + 1, key.data(), key.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());
    if (::bind(claim.get(), reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        error = errno == EADDRINUSE
                    ? refusal(PortErrorKind::Busy, EBUSY, "another monitor has made this port")
                    : portErrorOf(errno);
        return Fd{};
    }
    return claim;
}

// Whether PATH may take our link: nothing there, or a stale link (removed here). The claim is
// held, so no live Vexlor owns what is found.
bool clearPath(const std::string &path, PortError &error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        error = portErrorOf(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        if (linkTarget(path).rfind(kPtsRoot, 0) != 0) {
            error = refusal(PortErrorKind::Other, EEXIST,
                            "a symbolic link Vexlor did not make is there; it is left alone");
            return false;
        }
        // Left by a Vexlor that ended without closing the port.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = portErrorOf(errno);
            return false;
        }
        return true;
    }
    const char *what = S_ISDIR(st.st_mode)                          ? "a directory"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device node"
                       : S_ISREG(st.st_mode)                        ? "a file"
                                                                    : "something else";
    error = refusal(PortErrorKind::Other, EEXIST,
                    std::string("the path is ") + what + "; it is left alone");
    return false;
}

class VirtualPort final : public SerialPortBase, public PosixWaitable, public RequestsLineSettings {
public:
    // The program's side of a pseudo-terminal has no modem lines to drive.
    bool hasModemOutputs() const override { return false; }

    VirtualPort(Fd master, Fd slave, Fd claim, std::string path, std::string slaveName)
        : master_(std::move(master))
        , slave_(std::move(slave))
        , claim_(std::move(claim))
        , path_(std::move(path))
        , slaveName_(std::move(slaveName)) {
        termios tio{};
        if (::tcgetattr(slave_.get(), &tio) == 0) {
            seen_ = followedBits(tio);
        }
    }

    ~VirtualPort() override {
        // Only our own link: one somebody replaced it with stays.
        if (linkTarget(path_) == slaveName_) {
            ::unlink(path_.c_str());
        }
    }

    VirtualPort(const VirtualPort &) = delete;
    VirtualPort &operator=(const VirtualPort &) = delete;

    bool getLineSettings(LineSettings &settings) override {
        settings = settings_;
        return true;
    }

    bool setLineSettings(const LineSettings &settings) override {
        const std::optional<speed_t> speed = speedForRate(settings.baudRate);
        if (!speed || settings.byteSize < 5 || settings.byteSize > 8 ||
            settings.parity > kEvenParity ||
            (settings.stopBits != kOneStopBit && settings.stopBits != kTwoStopBits) ||
            lineflag::beyondTermios(settings.flags)) {
            return fail(EINVAL);
        }
        // The program finds the session's rate and stop bits on its end. Our own change is not
        // one to follow: what the slave shows now is taken as seen.
        termios tio{};
        if (::tcgetattr(slave_.get(), &tio) != 0) {
            return fail(errno);
        }
        cfsetispeed(&tio, *speed);
        cfsetospeed(&tio, *speed);
        tio.c_cflag = (tio.c_cflag & ~static_cast<tcflag_t>(CSTOPB)) |
                      (settings.stopBits == kTwoStopBits ? CSTOPB : 0);
        if (::tcsetattr(slave_.get(), TCSANOW, &tio) != 0 || ::tcgetattr(slave_.get(), &tio) != 0) {
            return fail(errno);
        }
        seen_ = followedBits(tio);
        settings_ = settings;
        settings_.flags |= lineflag::kBinary;
        return true;
    }

    bool setOutputLine(LineSignal line, bool on) override {
        (void)line;
        (void)on;
        return fail(PortError{PortErrorKind::InvalidSetting, ENOTTY,
                              "a virtual port is a pseudo-terminal: it has no DTR or RTS line"});
    }

    bool setBreak(bool on) override {
        (void)on;
        return fail(PortError{PortErrorKind::InvalidSetting, ENOTTY,
                              "a virtual port is a pseudo-terminal: it sends no break"});
    }

    bool clearQueues(unsigned flags) override {
        // The master's input is what the program wrote; its output what the program is to read.
        const std::optional<int> queue = tcflushQueueFor(flags);
        return !queue || ::tcflush(master_.get(), *queue) == 0 || fail(errno);
    }

    bool read(std::uint8_t *buffer, int maxBytes, int &got) override {
        got = 0;
        ReadDeadline deadline(timeouts(), maxBytes);
        while (got < maxBytes) {
            int now = 0;
            if (!readAvailable(buffer + got, maxBytes - got, now)) {
                return failAfter(got, lastError());
            }
            if (now > 0) {
                got += now;
                deadline.bytesArrived();
                continue;
            }
            if (deadline.passed()) {
                break;
            }
            pollfd p{master_.get(), POLLIN, 0};
            if (::poll(&p, 1, deadline.waitMs()) < 0 && errno != EINTR) {
                return failAfter(got, portErrorOf(errno));
            }
        }
        return true;
    }

    bool write(const std::uint8_t *data, int count, int &written) override {
        written = 0;
        const Deadline deadline = writeDeadline(timeouts(), count);
        while (written < count) {
            int now = 0;
            if (!writeAvailable(data + written, count - written, now)) {
                return false;
            }
            written += now;
            if (written == count || deadline.passed()) {
                break;
            }
            pollfd p{master_.get(), POLLOUT, 0};
            if (::poll(&p, 1, deadline.waitMs()) < 0 && errno != EINTR) {
                return fail(errno);
            }
        }
        return true;
    }

    // One read of the master: a data packet (its bytes), or a status alone (no bytes; a change
    // of the program's settings is noted for takeRequestedSettings()).
    bool readAvailable(std::uint8_t *buffer, int maxBytes, int &got) override {
        got = 0;
        if (maxBytes <= 0) {
            return true;
        }
        packet_.resize(static_cast<std::size_t>(maxBytes) + 1);
        for (;;) {
            const ssize_t r = ::read(master_.get(), packet_.data(), packet_.size());
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0) {
                return errno == EAGAIN || errno == EWOULDBLOCK || fail(errno);
            }
            if (r == 0) {
                return true;
            }
            if (packet_[0] == TIOCPKT_DATA) {
                got = static_cast<int>(r - 1);
                std::memcpy(buffer, packet_.data() + 1, static_cast<std::size_t>(got));
            } else if ((packet_[0] & TIOCPKT_IOCTL) != 0) {
                noteSettings();
            }
            return true;
        }
    }

    bool writeAvailable(const std::uint8_t *data, int count, int &written) override {
        written = 0;
        while (written < count) {
            const ssize_t r =
                ::write(master_.get(), data + written, static_cast<std::size_t>(count - written));
            if (r > 0) {
                written += static_cast<int>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                return fail(errno);
            }
            break; // the terminal is full: the program is not reading
        }
        return true;
    }

    bool forwardsWithoutWaiting() const override { return true; }

    bool hasInput() override {
        pollfd p{master_.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
    }

    int pollFd() const override { return master_.get(); }

    bool settingsRequested() const override { return requested_; }

    LineSettings takeRequestedSettings(const LineSettings &current) override {
        requested_ = false;
        LineSettings wanted = current;
        if (const std::uint32_t rate = rateForSpeed(seen_.speed); rate != 0) {
            wanted.baudRate = rate;
        }
        wanted.stopBits = (seen_.cflag & CSTOPB) != 0 ? kTwoStopBits : kOneStopBit;
        std::uint32_t flags = current.flags & ~(lineflag::kOutxCtsFlow | lineflag::kOutX |
                                                lineflag::kInX | lineflag::kRtsControlMask);
        if ((seen_.cflag & CRTSCTS) != 0) {
            flags |= lineflag::kOutxCtsFlow | lineflag::kRtsControlHandshake;
        } else if ((current.flags & lineflag::kRtsControlMask) != 0) {
            flags |= lineflag::kRtsControlEnable; // RTS stays up without its handshake
        }
        if ((seen_.iflag & IXON) != 0) {
            flags |= lineflag::kOutX;
        }
        if ((seen_.iflag & IXOFF) != 0) {
            flags |= lineflag::kInX;
        }
        wanted.flags = flags;
        wanted.xonChar = static_cast<char>(seen_.start);
        wanted.xoffChar = static_cast<char>(seen_.stop);
        return wanted;
    }

private:
    using SerialPortBase::fail;

    void noteSettings() {
        termios tio{};
        if (::tcgetattr(slave_.get(), &tio) != 0) {
            return;
        }
        if ((tio.c_lflag & EXTPROC) == 0) {
            // A program that cleared it would leave us blind to its next changes.
            tio.c_lflag |= EXTPROC;
            ::tcsetattr(slave_.get(), TCSANOW, &tio);
        }
        const FollowedBits now = followedBits(tio);
        if (now != seen_) {
            seen_ = now;
            requested_ = true;
        }
    }

    Fd master_;
    Fd slave_; // ours: keeps the master from hanging up between the program's opens
    Fd claim_; // holds PATH for this open
    const std::string path_;
    const std::string slaveName_;
    LineSettings settings_;
    FollowedBits seen_; // the slave's followed settings when last looked at
    bool requested_ = false;
    std::vector<std::uint8_t> packet_;
};

} // namespace

OpenedPort openVirtualPort(const std::string &device) {
    const std::string path = virtualPortPath(device);
    const std::string name = fileNameOf(path);
    if (name.empty() || name == "." || name == "..") {
        return {nullptr, refusal(PortErrorKind::NotFound, EINVAL,
                                 "a virtual port needs the path of a file to make (pty:PATH)")};
    }
    const std::string directory = directoryOf(path);
    char real[PATH_MAX];
    if (::realpath(directory.c_str(), real) == nullptr) {
        const int code = errno;
        return {nullptr,
                refusal(code == EACCES ? PortErrorKind::PermissionDenied : PortErrorKind::NotFound,
                        code, "the directory " + directory + " does not exist")};
    }
    const std::string realDirectory = real;
    if (realDirectory == "/dev" || realDirectory.rfind("/dev/", 0) == 0) {
        return {nullptr, refusal(PortErrorKind::PermissionDenied, EPERM,
                                 "a virtual port is never made under /dev; choose a directory "
                                 "of your own, such as $XDG_RUNTIME_DIR/vexlor")};
    }
    if (::access(realDirectory.c_str(), W_OK | X_OK) != 0) {
        const int code = errno;
        return {nullptr, refusal(PortErrorKind::PermissionDenied, code,
                                 "the directory " + directory + " may not be written")};
    }

    PortError error;
    Fd claim = claimPath(realDirectory, name, error);
    if (!claim.valid() || !clearPath(path, error)) {
        return {nullptr, error};
    }

    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    char slaveName[PATH_MAX];
    if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        ::ptsname_r(master.get(), slaveName, sizeof slaveName) != 0) {
        return {nullptr, portErrorOf(errno)};
    }
    Fd slave(::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    termios tio{};
    if (!slave.valid() || ::fchmod(slave.get(), S_IRUSR | S_IWUSR) != 0 ||
        ::tcgetattr(slave.get(), &tio) != 0) {
        return {nullptr, portErrorOf(errno)};
    }
    // Raw like a serial line (no echo back into the device, no translation, no signals), and
    // EXTPROC so that the program's changes are told to the master.
    cfmakeraw(&tio);
    tio.c_lflag |= EXTPROC;
    tio.c_cflag |= CLOCAL | CREAD;
    const int packetMode = 1;
    if (::tcsetattr(slave.get(), TCSANOW, &tio) != 0 ||
        ::ioctl(master.get(), TIOCPKT, &packetMode) != 0) {
        return {nullptr, portErrorOf(errno)};
    }
    if (::symlink(slaveName, path.c_str()) != 0) {
        const int code = errno;
        return {nullptr, code == EEXIST ? refusal(PortErrorKind::Other, EEXIST,
                                                  "something was made at the path meanwhile; "
                                                  "it is left alone")
                                        : portErrorOf(code)};
    }
    auto port = std::make_unique<VirtualPort>(std::move(master), std::move(slave), std::move(claim),
                                              path, slaveName);
    return {std::move(port), {}};
}

} // namespace vexlor
