// The POSIX serial port: termios for the line, poll() for the time-outs.
//
// Open. The device is opened read/write, without becoming our controlling terminal, close-on-exec
// and non-blocking: every wait of this file is a poll() with a deadline, never a blocking read or
// write. Exclusive use is two locks: TIOCEXCL makes the kernel refuse further opens of the tty
// (except to root), and flock(LOCK_EX|LOCK_NB) on the open file makes a second open fail even for
// root and even inside this process, where TIOCEXCL does not help. Both are dropped on close;
// TIOCEXCL explicitly, because the tty keeps the flag until its last close and another holder
// (for example the far end of a test's pseudo-terminal) would otherwise keep us out.
//
// Line settings. The port is switched to raw mode at open (no line editing, no echo, no
// translation, no signals, receiver on, modem status lines ignored for open and read), and the
// termios found at open is restored at close. setLineSettings maps the device-control fields to
// termios, applies them, reads them back and checks that they took; getLineSettings reports the
// settings last applied while termios still holds what that apply left there, and otherwise
// what termios shows now (somebody changed the port behind our back). Fields termios has no
// notion of (the flow-control limits, the error/eof/event characters, DSR sensitivity,
// continue-on-XOFF) are kept as last set and reported back unchanged.
//
// Mapping:
// - Parity (kOddParity, kEvenParity): PARENB, PARODD. Damaged bytes are always marked (except on
//   a pseudo-terminal, below), whatever kParity says: INPCK and PARMRK on, IGNPAR, IGNBRK and
//   BRKINT off, so the line discipline hands us a byte with a parity or framing error as 0xFF 0x00
//   byte, a break as 0xFF 0x00 0x00 and a data 0xFF as 0xFF 0xFF. Every read undoes the marks
//   (parity_marks.h) before the bytes go anywhere: the log and the thru port get the bytes as they
//   came, and the damage becomes a line report on the byte. (Without INPCK Linux passes damaged
//   bytes unmarked; with it and without PARMRK it would hand us 0x00 in their place.) The driver's
//   counters, where it keeps them (driver_counts.h), tell parity from framing errors and breaks
//   from damaged 0x00s, and count overruns, which leave no mark. kParity is kept and reported back
//   as set; the thru port copies it with the rest.
// - kOutxCtsFlow or RTS handshake: CRTSCTS, which gates output on CTS and drives RTS from the
//   input buffer; termios cannot have one without the other, so either bit asks for both.
// - kOutX: IXON; kInX: IXOFF; xonChar/xoffChar: VSTART/VSTOP. Transmission always continues
//   after we sent XOFF (the kernel never stops it), whatever kTxContinueOnXoff says.
// - DTR/DSR flow (kOutxDsrFlow, DTR handshake): termios has no DSR gating, so the approximation
//   is DTR raised for as long as the port is open, and output not gated on DSR. The bits are
//   kept and reported back so that the thru port copies the same choice.
// - DTR and RTS control fields: enable raises the line, disable drops it (TIOCMBIS/TIOCMBIC).
//   setOutputLine does the same for one line at once and keeps the field in step; setBreak is
//   TIOCSBRK/TIOCCBRK, timed by the caller (tcsendbreak would block for the break's length).
// - Refused with EINVAL, because we could not do what they ask: rates without a termios speed,
//   byte sizes other than 5..8, mark/space parity, 1.5 stop bits, RTS toggle, the reserved DTR
//   value, kNull, kAbortOnError, kErrorChar, unknown bits, and XON equal to XOFF with XON/XOFF
//   flow on.
//
// Modem inputs. A device with modem lines has them watched by a ModemWatch (modem_watch.h) for as
// long as it is open: a thread blocked in TIOCMIWAIT, or a TIOCMGET every kModemPollMs for a
// driver that cannot wait. Its descriptor is the port's line descriptor, which the waiter polls
// beside the input. A pseudo-terminal has no modem lines and no watch.
//
// Pseudo-terminals serve as test ports. A pty forces 8 data bits without parity and has no modem
// lines; for a pty exactly these are tolerated (the requested framing is reported back, modem
// ioctls that fail are ignored). On any other device such a difference is a failure. A pty
// carries no damaged bytes or breaks either, so its input is not marked: the line discipline
// keeps its fast path for it (marking halves a pty's throughput). The line controls are refused
// on a pty, with the reason: its kernel would take a break and send none.
//
// Read. Up to n bytes; returns when n have arrived, when more than readInterval ms pass after a
// byte without the next one, or when readTotalConstant + n * readTotalMultiplier ms have passed
// since the call; a zero field disables its limit. Nothing is buffered in user space, so a poll
// on pollFd() tells exactly whether a read would find input.
//
// Write. One block: the bytes are handed to the kernel as room appears and then waited for until
// the kernel's output queue has drained to the line, all within writeTotalConstant +
// m * writeTotalMultiplier ms. When the time is up, whatever is still queued in the kernel is
// discarded (it was never transmitted) and the count reported is what actually went out. So a
// port held off by flow control reports the bytes it really sent, and closing never waits on a
// full output queue.

#include "serialport/driver_counts.h"
#include "serialport/local_serial_port.h"
#include "serialport/modem_watch.h"
#include "serialport/parity_marks.h"
#include "serialport/posix_waitable.h"
#include "serialport/read_deadline.h"
#include "serialport/serial_port_base.h"
#include "serialport/termios_rates.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

namespace vexlor {
namespace {

using Clock = Deadline::Clock;

// Bits that termios cannot show and that we keep as last set.
constexpr std::uint32_t kKeptFlags = lineflag::kDsrSensitivity | lineflag::kTxContinueOnXoff |
                                     lineflag::kOutxDsrFlow | lineflag::kParity;

// The termios fields that carry line settings; the rest is the raw mode set at open.
struct LineBits {
    speed_t ispeed;
    speed_t ospeed;
    tcflag_t cflag;
    tcflag_t iflag;
    cc_t start;
    cc_t stop;
    bool operator==(const LineBits &) const = default;
};

constexpr tcflag_t kCflagLine = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
// The marking of damaged bytes is among them so that it is always set (and a port where somebody
// cleared it behind our back shows as changed).
constexpr tcflag_t kIflagMarks = INPCK | PARMRK;
constexpr tcflag_t kIflagLine = kIflagMarks | IXON | IXOFF;

// How often the modem inputs of a driver that cannot wait for their change are looked at (ms).
constexpr int kModemPollMs = 100;
// What a pseudo-terminal cannot keep: its driver forces 8 data bits and no parity.
constexpr tcflag_t kCflagPtyForced = CSIZE | PARENB;

LineBits lineBits(const termios &tio) {
    return {cfgetispeed(&tio),        cfgetospeed(&tio), tio.c_cflag & kCflagLine,
            tio.c_iflag & kIflagLine, tio.c_cc[VSTART],  tio.c_cc[VSTOP]};
}

void makeRaw(termios &tio, bool marks) {
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR |
                                          IGNCR | ICRNL | IXANY | IMAXBEL);
#if defined(IUCLC)
    tio.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag |= CREAD | CLOCAL;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (marks) {
        tio.c_iflag |= kIflagMarks; // see the mapping above
    }
}

// Builds the termios for settings on top of base; false with EINVAL for what we cannot do.
bool termiosFor(const LineSettings &s, const termios &base, bool marks, termios &out) {
    const std::optional<speed_t> speed = speedForRate(s.baudRate);
    if (!speed || s.byteSize < 5 || s.byteSize > 8 || s.parity > kEvenParity ||
        (s.stopBits != kOneStopBit && s.stopBits != kTwoStopBits) ||
        lineflag::beyondTermios(s.flags) ||
        (lineflag::wantsSoftwareFlow(s.flags) && s.xonChar == s.xoffChar)) {
        return false;
    }
    out = base;
    makeRaw(out, marks);
    cfsetispeed(&out, *speed);
    cfsetospeed(&out, *speed);
    out.c_cflag &= ~kCflagLine;
#if defined(CMSPAR)
    out.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    out.c_cflag |= kSizes[s.byteSize - 5];
    if (s.parity == kOddParity) {
        out.c_cflag |= PARENB | PARODD;
    } else if (s.parity == kEvenParity) {
        out.c_cflag |= PARENB;
    }
    if (s.stopBits == kTwoStopBits) {
        out.c_cflag |= CSTOPB;
    }
    if (lineflag::wantsHardwareFlow(s.flags)) {
        out.c_cflag |= CRTSCTS;
    }
    out.c_iflag &= ~kIflagLine;
    if (marks) {
        out.c_iflag |= kIflagMarks; // see the mapping above
    }
    if (s.flags & lineflag::kOutX) {
        out.c_iflag |= IXON;
    }
    if (s.flags & lineflag::kInX) {
        out.c_iflag |= IXOFF;
    }
    out.c_cc[VSTART] = static_cast<cc_t>(s.xonChar);
    out.c_cc[VSTOP] = static_cast<cc_t>(s.xoffChar);
    return true;
}

// The settings termios shows. Modem levels (TIOCM_* bits) are used when the device has them;
// kept supplies what termios cannot show.
LineSettings settingsFromTermios(const termios &tio, std::optional<int> modem,
                                 const LineSettings &kept) {
    LineSettings s = kept;
    s.baudRate = rateForSpeed(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        s.byteSize = 5;
        break;
    case CS6:
        s.byteSize = 6;
        break;
    case CS7:
        s.byteSize = 7;
        break;
    default:
        s.byteSize = 8;
        break;
    }
    s.parity = (tio.c_cflag & PARENB) == 0   ? kNoParity
               : (tio.c_cflag & PARODD) != 0 ? kOddParity
                                             : kEvenParity;
    s.stopBits = (tio.c_cflag & CSTOPB) != 0 ? kTwoStopBits : kOneStopBit;
    s.xonChar = static_cast<char>(tio.c_cc[VSTART]);
    s.xoffChar = static_cast<char>(tio.c_cc[VSTOP]);

    std::uint32_t f = lineflag::kBinary | (kept.flags & kKeptFlags);
    if (tio.c_iflag & IXON) {
        f |= lineflag::kOutX;
    }
    if (tio.c_iflag & IXOFF) {
        f |= lineflag::kInX;
    }
    const std::uint32_t keptDtr = kept.flags & lineflag::kDtrControlMask;
    if (modem) {
        if (*modem & TIOCM_DTR) {
            f |= keptDtr == lineflag::kDtrControlHandshake ? lineflag::kDtrControlHandshake
                                                           : lineflag::kDtrControlEnable;
        }
    } else {
        f |= keptDtr;
    }
    if (tio.c_cflag & CRTSCTS) {
        f |= lineflag::kOutxCtsFlow | lineflag::kRtsControlHandshake;
    } else if (modem) {
        if (*modem & TIOCM_RTS) {
            f |= lineflag::kRtsControlEnable;
        }
    } else if ((kept.flags & lineflag::kRtsControlMask) == lineflag::kRtsControlEnable) {
        f |= lineflag::kRtsControlEnable;
    }
    s.flags = f;
    return s;
}

bool isPseudoTerminal(const struct stat &st) {
#if defined(__linux__)
    // Unix98 pty masters 128..135 and slaves 136..143, legacy BSD masters 2 and slaves 3,
    // and the multiplexer /dev/ptmx (5, 2).
    const unsigned maj = major(st.st_rdev);
    return (maj >= 128 && maj <= 143) || maj == 2 || maj == 3 ||
           (maj == 5 && minor(st.st_rdev) == 2);
#else
    (void)st;
    return false;
#endif
}

constexpr const char *kPtyHasNoLines =
    "a pseudo-terminal has no DTR or RTS line and sends no break";

class PosixSerialPort final : public SerialPortBase, public PosixWaitable {
public:
    PosixSerialPort(int fd, bool pty, const termios &original)
        : fd_(fd)
        , pty_(pty)
        , original_(original) {}

    ~PosixSerialPort() override {
        watch_.reset(); // its thread uses the descriptor
        ::ioctl(fd_, TIOCNXCL);
        ::tcsetattr(fd_, TCSANOW, &original_);
        ::close(fd_); // also releases the flock
    }

    PosixSerialPort(const PosixSerialPort &) = delete;
    PosixSerialPort &operator=(const PosixSerialPort &) = delete;

    // Puts the port in raw mode and records what is in force; false with errno on failure.
    bool start() {
        termios raw = original_;
        makeRaw(raw, !pty_);
        if (::tcsetattr(fd_, TCSANOW, &raw) != 0 || ::tcgetattr(fd_, &applied_) != 0) {
            return fail();
        }
        LineSettings kept;
        kept.flags = lineflag::kTxContinueOnXoff; // what the kernel does anyway
        settings_ = settingsFromTermios(applied_, modemLines(), kept);
        if (!pty_) {
            counts_ = readDriverCounts(fd_);
            watch_ = ModemWatch::start(deviceModemLines(fd_), kModemPollMs);
        }
        return true;
    }

    bool getLineSettings(LineSettings &settings) override {
        termios now{};
        if (::tcgetattr(fd_, &now) != 0) {
            return fail();
        }
        const std::optional<int> modem = modemLines();
        if (lineBits(now) == lineBits(applied_) && modemAgrees(modem)) {
            settings = settings_;
        } else {
            settings = settingsFromTermios(now, modem, settings_);
        }
        return true;
    }

    bool setLineSettings(const LineSettings &settings) override {
        termios before{};
        if (::tcgetattr(fd_, &before) != 0) {
            return fail();
        }
        termios wanted{};
        if (!termiosFor(settings, before, !pty_, wanted)) {
            return fail(EINVAL);
        }
        if (::tcsetattr(fd_, TCSANOW, &wanted) != 0) {
            return fail();
        }
        // tcsetattr succeeds when any part of the change was made: read back and compare.
        termios got{};
        if (::tcgetattr(fd_, &got) != 0) {
            return undo(before, errno);
        }
        LineBits want = lineBits(wanted);
        LineBits have = lineBits(got);
        if (pty_) {
            want.cflag &= ~kCflagPtyForced;
            have.cflag &= ~kCflagPtyForced;
        }
        if (want != have) {
            return undo(before, EINVAL);
        }
        if (!setModemLines(settings.flags)) {
            return undo(before, errno);
        }
        applied_ = got;
        settings_ = settings;
        settings_.flags |= lineflag::kBinary;
        return true;
    }

    bool setOutputLine(LineSignal line, bool on) override {
        if (line != LineSignal::Dtr && line != LineSignal::Rts) {
            return fail(EINVAL);
        }
        if (pty_) {
            return fail(PortError{PortErrorKind::InvalidSetting, ENOTTY, kPtyHasNoLines});
        }
        const int bit = line == LineSignal::Dtr ? TIOCM_DTR : TIOCM_RTS;
        if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
            return fail();
        }
        // Kept as the settings' field, so getLineSettings still finds the modem lines agreeing.
        settings_.flags = lineflag::withOutputLine(settings_.flags, line, on);
        return true;
    }

    bool setBreak(bool on) override {
        if (pty_) {
            // The kernel would take TIOCSBRK on a pty and send nothing: refused, not pretended.
            return fail(PortError{PortErrorKind::InvalidSetting, ENOTTY, kPtyHasNoLines});
        }
        return ::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0 || fail();
    }

    bool clearQueues(unsigned flags) override {
        // Reads and writes are synchronous, so there is never an operation in flight to abort.
        const std::optional<int> queue = tcflushQueueFor(flags);
        return !queue || ::tcflush(fd_, *queue) == 0 || fail();
    }

    bool read(std::uint8_t *buffer, int maxBytes, int &got) override {
        got = 0;
        if (maxBytes <= 0) {
            return true;
        }
        ReadDeadline deadline(timeouts(), maxBytes);
        int gone = 0; // errno to report once poll has seen hang-up or error and input is drained

        beginRead();
        while (got < maxBytes) {
            const ssize_t r = readMarked(buffer, got, maxBytes);
            if (r > 0) {
                deadline.bytesArrived();
                continue;
            }
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                return readError(got, errno);
            }
            // Nothing there (a raw tty with VMIN 0 reads 0 bytes, non-blocking reads EAGAIN).
            if (gone != 0) {
                // A hung-up tty polls readable and reads 0 bytes for ever.
                return readError(got, gone);
            }
            if (deadline.passed()) {
                return true;
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, deadline.waitMs());
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return readError(got, errno);
            }
            if (ready == 0) {
                continue; // the deadline test above ends the read
            }
            if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                gone = (p.revents & POLLNVAL) != 0 ? EBADF : EIO;
            }
        }
        return true;
    }

    bool write(const std::uint8_t *data, int count, int &written) override {
        written = 0;
        if (count <= 0) {
            return true;
        }
        const Deadline deadline = writeDeadline(timeouts(), count);

        int handed = 0; // bytes accepted by the kernel
        while (handed < count) {
            const ssize_t r = ::write(fd_, data + handed, static_cast<std::size_t>(count - handed));
            if (r > 0) {
                handed += static_cast<int>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                written = handed - discardQueued();
                return fail();
            }
            if (deadline.passed()) {
                break;
            }
            pollfd p{fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, deadline.waitMs());
            if (ready < 0 && errno != EINTR) {
                const int error = errno;
                written = handed - discardQueued();
                return fail(error);
            }
            if (ready > 0 && (p.revents & POLLOUT) == 0 &&
                (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                written = handed - discardQueued();
                return fail((p.revents & POLLNVAL) != 0 ? EBADF : EIO);
            }
        }
        written = handed - drain(deadline);
        return true;
    }

    bool readAvailable(std::uint8_t *buffer, int maxBytes, int &got) override {
        got = 0;
        beginRead();
        while (maxBytes > 0) {
            const ssize_t r = readMarked(buffer, got, maxBytes);
            if (r > 0) {
                if (got == 0) {
                    continue; // only (part of) a mark: what follows it may be there already
                }
                return true;
            }
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                return fail();
            }
            // Nothing there. A hung-up tty reads 0 bytes for ever: only poll tells it apart.
            pollfd p{fd_, POLLIN, 0};
            // (It may poll readable as well: a hang-up reads as end of file.)
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                return fail((p.revents & POLLNVAL) != 0 ? EBADF : EIO);
            }
            return true;
        }
        return true;
    }

    bool writeAvailable(const std::uint8_t *data, int count, int &written) override {
        written = 0;
        while (written < count) {
            const ssize_t r =
                ::write(fd_, data + written, static_cast<std::size_t>(count - written));
            if (r > 0) {
                written += static_cast<int>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                return fail();
            }
            break; // the device's queue is full: the rest waits for room
        }
        return true;
    }

    bool forwardsWithoutWaiting() const override { return true; }

    int outputPending() override { return outputQueued(); }

    bool hasInput() override {
        if (input_.carrying()) {
            return true;
        }
        int available = 0;
        if (::ioctl(fd_, FIONREAD, &available) != 0) {
            fail(); // e.g. hung up: a read would fail, not return a byte
            return false;
        }
        return available > 0;
    }

    int pollFd() const override { return fd_; }
    bool hasModemOutputs() const override { return !pty_; }
    int pollLineFd() const override { return watch_ ? watch_->readyFd() : -1; }

    void takeLineReports(std::vector<LineReport> &out) override {
        out.insert(out.end(), reports_.begin(), reports_.end());
        reports_.clear();
        if (watch_) {
            watch_->take(out);
        }
    }

private:
    using SerialPortBase::fail;
    bool fail() { return fail(errno); }

    // A read that fails after some bytes arrived returns them as a success; the error repeats
    // and is reported by the next call.
    bool readError(int got, int error) { return failAfter(got, portErrorOf(error)); }

    bool undo(const termios &before, int error) {
        ::tcsetattr(fd_, TCSANOW, &before);
        return fail(error);
    }

    // Modem line levels as TIOCM_* bits, or nothing when the device has no modem lines.
    std::optional<int> modemLines() const {
        int bits = 0;
        if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
            return std::nullopt;
        }
        return bits;
    }

    bool modemAgrees(std::optional<int> modem) const {
        if (!modem) {
            return true;
        }
        const bool dtrOn = (settings_.flags & lineflag::kDtrControlMask) != 0;
        if (((*modem & TIOCM_DTR) != 0) != dtrOn) {
            return false;
        }
        if (lineflag::wantsHardwareFlow(settings_.flags)) {
            return true; // the kernel drives RTS
        }
        const bool rtsOn = (settings_.flags & lineflag::kRtsControlMask) != 0;
        return ((*modem & TIOCM_RTS) != 0) == rtsOn;
    }

    // DTR on for enable and handshake (the DTR/DSR approximation); RTS on for enable and
    // handshake (CRTSCTS then takes it over). Only a pty may lack the ioctls.
    bool setModemLines(std::uint32_t flags) {
        const int dtr = TIOCM_DTR;
        const int rts = TIOCM_RTS;
        const bool dtrOn = (flags & lineflag::kDtrControlMask) != 0;
        const bool rtsOn = (flags & lineflag::kRtsControlMask) != 0;
        for (const auto &[line, on] : {std::pair{&dtr, dtrOn}, std::pair{&rts, rtsOn}}) {
            if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, line) != 0 && !pty_) {
                return false;
            }
        }
        return true;
    }

    // A read's reports are placed in what it returns; those an earlier read left untaken can no
    // longer be placed and count as happening now.
    void beginRead() {
        for (LineReport &report : reports_) {
            report.offset = -1;
        }
    }

    // One read() of the device, its marks undone (a pseudo-terminal has none): the data is
    // appended to buffer at got (which grows by what it gave), damage and overruns go to
    // reports_ placed there. Returns what read() returned (the raw count, or 0 or -1 with
    // errno); > 0 with got unchanged when the bytes were only a mark waiting for its end.
    ssize_t readMarked(std::uint8_t *buffer, int &got, int maxBytes) {
        const int room = maxBytes - got;
        if (pty_) {
            const ssize_t r = ::read(fd_, buffer + got, static_cast<std::size_t>(room));
            got += r > 0 ? static_cast<int>(r) : 0;
            return r;
        }
        if (input_.carrying()) {
            const int n = input_.takeCarried(buffer + got, room);
            got += n;
            return n;
        }
        raw_.resize(static_cast<std::size_t>(input_.rawRoom(room)));
        const ssize_t r = ::read(fd_, raw_.data(), raw_.size());
        if (r <= 0) {
            return r;
        }
        marks_.clear();
        const int n =
            input_.take({raw_.data(), static_cast<std::size_t>(r)}, buffer + got, room, marks_);
        noteDamage(got, n);
        got += n;
        return r;
    }

    // The damage of one piece of input at offset `at` (n bytes), named by the driver's counters.
    void noteDamage(int at, int n) {
        if (counts_) {
            const std::optional<DriverCounts> now = readDriverCounts(fd_);
            if (now) {
                credit_.parity += now->parity - counts_->parity;
                credit_.framing += now->framing - counts_->framing;
                credit_.breaks += now->breaks - counts_->breaks;
                if (now->overruns != counts_->overruns) {
                    // Lost before this piece could be read: told once per piece that shows it.
                    marks_.push_back({LineEventKind::Overrun, n});
                }
                counts_ = now;
            }
            nameDamage(marks_, credit_);
        }
        for (LineReport report : marks_) {
            report.offset += at;
            reports_.push_back(report);
        }
    }

    int outputQueued() const {
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) {
            return 0; // a device that cannot tell has sent what it took
        }
        return queued;
    }

    // Drops what the kernel still holds for output; returns how many bytes that was.
    int discardQueued() {
        const int queued = outputQueued();
        if (queued > 0) {
            ::tcflush(fd_, TCOFLUSH);
        }
        return queued;
    }

    // Waits until the output queue is empty or the deadline passes; returns the bytes discarded.
    int drain(const Deadline &deadline) {
        for (;;) {
            const int queued = outputQueued();
            if (queued == 0) {
                return 0;
            }
            if (deadline.passed()) {
                return discardQueued();
            }
            // Sleep about as long as the queue takes to go out (10 bits a byte), between 1 and
            // 20 ms, and never past the deadline.
            const std::uint32_t rate = std::max<std::uint32_t>(settings_.baudRate, 1);
            auto wait = std::chrono::microseconds(10'000'000LL * queued / rate);
            wait = std::clamp<std::chrono::microseconds>(wait, std::chrono::milliseconds(1),
                                                         std::chrono::milliseconds(20));
            if (deadline.limited()) {
                wait = std::min(wait, std::chrono::ceil<std::chrono::microseconds>(deadline.at() -
                                                                                   Clock::now()));
            }
            std::this_thread::sleep_for(wait);
        }
    }

    const int fd_;
    const bool pty_;
    const termios original_; // restored at close
    termios applied_{};      // what termios held after our last successful apply
    LineSettings settings_;  // what that apply asked for

    MarkedInput input_;
    std::vector<std::uint8_t> raw_;      // one read() as the line discipline gave it
    std::vector<LineReport> marks_;      // the damage in what the last read gave
    std::vector<LineReport> reports_;    // for takeLineReports, placed in the latest read
    std::optional<DriverCounts> counts_; // as last read; nothing when the driver keeps none
    DamageCredit credit_;
    std::unique_ptr<ModemWatch> watch_; // null for a device without modem lines
};

} // namespace

OpenedPort openLocalSerialPort(const std::string &device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {nullptr, portErrorOf(errno)};
    }
    auto giveUp = [&](int code) -> OpenedPort {
        ::close(fd);
        return {nullptr, portErrorOf(code)};
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Somebody holds the port: report it busy, as the tty's own exclusive flag would.
        return giveUp(errno == EWOULDBLOCK ? EBUSY : errno);
    }
    termios original{};
    if (::tcgetattr(fd, &original) != 0) {
        return giveUp(errno); // ENOTTY: not a terminal device
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        return giveUp(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::ioctl(fd, TIOCNXCL);
        return giveUp(code);
    }
    auto port = std::make_unique<PosixSerialPort>(fd, isPseudoTerminal(st), original);
    if (!port->start()) {
        return {nullptr, port->lastError()}; // the destructor undoes the exclusive flag and closes
    }
    return {std::move(port), {}};
}

int invalidSettingCode() {
    return EINVAL;
}

PortError portErrorOf(int code) {
    PortErrorKind kind = PortErrorKind::Other;
    switch (code) {
    case 0:
        kind = PortErrorKind::None;
        break;
    case ENOENT:
    case ENOTDIR:
        kind = PortErrorKind::NotFound;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        kind = PortErrorKind::PermissionDenied;
        break;
    case EBUSY:
    case EWOULDBLOCK:
        kind = PortErrorKind::Busy;
        break;
    case ENOTTY:
        kind = PortErrorKind::NotSerialDevice;
        break;
    case EIO:
    case ENXIO:
    case ENODEV:
    case EBADF:
        // A USB adapter pulled out answers reads and writes with EIO (or ENXIO/ENODEV at open);
        // a closed descriptor (EBADF) is a port that no longer exists for us either.
        kind = PortErrorKind::DeviceGone;
        break;
    case EINVAL:
        kind = PortErrorKind::InvalidSetting;
        break;
    default:
        break;
    }
    return PortError{kind, code};
}

std::string systemErrorText(int code) {
    return std::strerror(code);
}

} // namespace vexlor
