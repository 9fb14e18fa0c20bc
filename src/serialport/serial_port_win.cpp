// The Windows serial port: the device-control block for the line, overlapped reads and writes
// for the time-outs.
//
// Open. "COMn" (any n, so COM10 and beyond too) opens \\.\COMn; any other name is opened as
// given. The port is opened for overlapped use with no sharing, which is Windows' own exclusive
// access: a second open fails with ERROR_ACCESS_DENIED. At close the line stays as last set, as
// for any Windows program; the next open starts from there.
//
// Line settings. LineSettings is the device-control block field for field, so get and set are
// GetCommState and SetCommState. A set that fails is undone by setting the block as it was, so
// the port is never left half changed. getLineSettings reports what was last set while the
// device still shows the block that set left there, and otherwise the block as it is now
// (somebody changed the port behind our back): a driver may round a field it cannot keep, and
// the settings read back as set.
//
// Bytes with a parity or framing error. fParity (kParity) only makes the driver note the error
// (ClearCommError); the byte itself is replaced only with fErrorChar, and fAbortOnError stops
// reads after an error until the error is cleared. The port session never sets those two, so a
// byte arrives as it came, as on the POSIX backend (which keeps input parity checking off).
//
// Time-outs are kept here and applied around each call rather than handed to the driver, for
// two reasons: the port must also wait for input on behalf of PortWaiter, which the driver's
// time-outs would cut short, and an overlapped read with only a short interval time-out is the
// one waiting read every driver serves alike. So the driver always has an interval time-out of
// kDriverInterval ms and no totals: a read stays pending until a byte arrives and then
// completes once the line pauses. The caller's limits are deadlines here, and a read still
// pending at its deadline is cancelled; bytes that arrived before the cancel are kept.
//
// Read-ahead. Bytes brought in by a read that the caller did not ask for (a waiting read, or a
// read cut short by the deadline) are held and handed out first by the next read, so nothing
// received is lost or reordered. A port failure seen by such a read is reported by the next
// read, after the bytes that came before it.
//
// Write. One overlapped WriteFile of the whole block; when the write time-outs run out first it
// is cancelled, and the count the driver reports is what went out.
//
// Reads without waiting (readAvailable) take the bytes held, those of a waiting read that has
// completed, and what the driver has queued, and never start a read that could wait.
//
// Line events. At open the port reads the modem inputs' levels and asks the driver for the line
// events (SetCommMask); an overlapped WaitCommEvent then stays armed for as long as the port is
// open, its event in the waiter's wait (armLineWait), and the events it gathers, with the line
// errors of every ClearCommError call (which clears them as it reports them), are the reports
// takeLineReports hands out (comm_line_reports_win.h). A driver that refuses WaitCommEvent, or
// ends it with no event, is not asked again, and one that cannot read the modem inputs reports
// no change of them (Wine on a pseudo-terminal refuses both, ERROR_NOT_SUPPORTED). Either way
// the port still reports the errors it comes across.
//
// Sends without waiting (writeAvailable). The port copies up to kWriteBlock bytes into a block of
// its own and starts one overlapped WriteFile of it, which stays in flight while the device holds
// the line off; while it does, the port has no room (writeAvailable takes nothing) and the
// waiter watches its event. A failure of a write in flight is reported by the next call that
// writes. Bytes still to be transmitted (outputPending) are what the driver reports as queued
// (COMSTAT cbOutQue, which counts the writes in flight too), and at least the block in flight,
// since a driver that does not count pending writes still holds that block whole. Clearing the
// output queue (purge kPurgeTxClear or kPurgeTxAbort) cancels the write in flight, as does
// closing the port, and a timed write() first lets the write in flight end, within its own
// deadline, so that the bytes leave in the order they were handed over.

#include "serialport/serial_port_win.h"

#include "serialport/comm_line_reports_win.h"
#include "serialport/local_serial_port.h"
#include "serialport/port_names.h"
#include "serialport/read_deadline.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <windows.h>

namespace vexlor {
namespace {

// The driver's interval time-out: how long a pause on the line ends a read that has bytes.
constexpr DWORD kDriverInterval = 2;
constexpr std::size_t kReadChunk = 4096;
// The most one write without waiting takes: the size of a pseudo-terminal's queue on Linux, which
// is what the other backend takes at once.
constexpr std::size_t kWriteBlock = 4096;
// What the port watches of its line.
constexpr DWORD kLineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_BREAK | EV_ERR;
// The line errors kept for the reports.
constexpr DWORD kLineErrors = CE_BREAK | CE_FRAME | CE_RXPARITY | CE_OVERRUN | CE_RXOVER;

// A wait of ms milliseconds as WaitForSingleObject takes it (-1: none).
DWORD waitFor(int ms) {
    return ms < 0 ? INFINITE : static_cast<DWORD>(ms);
}

LineSettings settingsFromDcb(const DCB &d) {
    LineSettings s;
    s.baudRate = d.BaudRate;
    s.byteSize = d.ByteSize;
    s.parity = d.Parity;
    s.stopBits = d.StopBits;
    std::uint32_t f = 0;
    f |= d.fBinary ? lineflag::kBinary : 0;
    f |= d.fParity ? lineflag::kParity : 0;
    f |= d.fOutxCtsFlow ? lineflag::kOutxCtsFlow : 0;
    f |= d.fOutxDsrFlow ? lineflag::kOutxDsrFlow : 0;
    f |= (static_cast<std::uint32_t>(d.fDtrControl) << 4) & lineflag::kDtrControlMask;
    f |= d.fDsrSensitivity ? lineflag::kDsrSensitivity : 0;
    f |= d.fTXContinueOnXoff ? lineflag::kTxContinueOnXoff : 0;
    f |= d.fOutX ? lineflag::kOutX : 0;
    f |= d.fInX ? lineflag::kInX : 0;
    f |= d.fErrorChar ? lineflag::kErrorChar : 0;
    f |= d.fNull ? lineflag::kNull : 0;
    f |= (static_cast<std::uint32_t>(d.fRtsControl) << 12) & lineflag::kRtsControlMask;
    f |= d.fAbortOnError ? lineflag::kAbortOnError : 0;
    s.flags = f;
    s.xonLim = d.XonLim;
    s.xoffLim = d.XoffLim;
    s.xonChar = d.XonChar;
    s.xoffChar = d.XoffChar;
    s.errorChar = d.ErrorChar;
    s.eofChar = d.EofChar;
    s.evtChar = d.EvtChar;
    return s;
}

void settingsToDcb(const LineSettings &s, DCB &d) {
    d.BaudRate = s.baudRate;
    d.ByteSize = s.byteSize;
    d.Parity = s.parity;
    d.StopBits = s.stopBits;
    const std::uint32_t f = s.flags;
    d.fBinary = TRUE; // Windows supports binary mode only
    d.fParity = (f & lineflag::kParity) != 0;
    d.fOutxCtsFlow = (f & lineflag::kOutxCtsFlow) != 0;
    d.fOutxDsrFlow = (f & lineflag::kOutxDsrFlow) != 0;
    d.fDtrControl = (f & lineflag::kDtrControlMask) >> 4;
    d.fDsrSensitivity = (f & lineflag::kDsrSensitivity) != 0;
    d.fTXContinueOnXoff = (f & lineflag::kTxContinueOnXoff) != 0;
    d.fOutX = (f & lineflag::kOutX) != 0;
    d.fInX = (f & lineflag::kInX) != 0;
    d.fErrorChar = (f & lineflag::kErrorChar) != 0;
    d.fNull = (f & lineflag::kNull) != 0;
    d.fRtsControl = (f & lineflag::kRtsControlMask) >> 12;
    d.fAbortOnError = (f & lineflag::kAbortOnError) != 0;
    d.XonLim = s.xonLim;
    d.XoffLim = s.xoffLim;
    d.XonChar = s.xonChar;
    d.XoffChar = s.xoffChar;
    d.ErrorChar = s.errorChar;
    d.EofChar = s.eofChar;
    d.EvtChar = s.evtChar;
}

bool sameBlock(const DCB &a, const DCB &b) {
    return settingsFromDcb(a) == settingsFromDcb(b);
}

std::string windowsDeviceName(const std::string &device) {
    // "COM" in any case and a number without a leading zero.
    if (device.size() >= 4 && (device[0] == 'C' || device[0] == 'c') &&
        (device[1] == 'O' || device[1] == 'o') && (device[2] == 'M' || device[2] == 'm') &&
        device[3] >= '1' && device[3] <= '9' &&
        std::all_of(device.begin() + 3, device.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        return "\\\\.\\" + device;
    }
    return device;
}

class Win32SerialPort final : public WinSerialPort {
public:
    Win32SerialPort(HANDLE handle, HANDLE readEvent, HANDLE writeEvent, HANDLE lineEvent,
                    const DCB &found)
        : handle_(handle)
        , readEvent_(readEvent)
        , writeEvent_(writeEvent)
        , lineEvent_(lineEvent)
        , applied_(found)
        , settings_(settingsFromDcb(found)) {
        DWORD modem = 0;
        if (::GetCommModemStatus(handle_, &modem)) {
            levels_ = CommModemLevels{true, modem};
        }
        lineWatch_ = ::SetCommMask(handle_, kLineEvents) != 0;
    }

    ~Win32SerialPort() override {
        cancelRead();
        cancelWrite(); // the driver must be done with the block before it goes
        if (lineWaiting_) {
            ::CancelIoEx(handle_, &lineOv_);
            DWORD done = 0;
            ::GetOverlappedResult(handle_, &lineOv_, &done, TRUE);
        }
        ::CloseHandle(handle_);
        ::CloseHandle(readEvent_);
        ::CloseHandle(writeEvent_);
        ::CloseHandle(lineEvent_);
    }

    Win32SerialPort(const Win32SerialPort &) = delete;
    Win32SerialPort &operator=(const Win32SerialPort &) = delete;

    bool getLineSettings(LineSettings &settings) override {
        DCB now{};
        now.DCBlength = sizeof now;
        if (!::GetCommState(handle_, &now)) {
            return fail();
        }
        settings = sameBlock(now, applied_) ? settings_ : settingsFromDcb(now);
        return true;
    }

    bool setLineSettings(const LineSettings &settings) override {
        if ((settings.flags & ~lineflag::kKnown) != 0) {
            return fail(invalidSettingCode());
        }
        DCB before{};
        before.DCBlength = sizeof before;
        if (!::GetCommState(handle_, &before)) {
            return fail();
        }
        DCB wanted = before;
        settingsToDcb(settings, wanted);
        if (!::SetCommState(handle_, &wanted)) {
            const DWORD error = ::GetLastError();
            ::SetCommState(handle_, &before);
            return fail(static_cast<int>(error));
        }
        DCB now{};
        now.DCBlength = sizeof now;
        if (!::GetCommState(handle_, &now)) {
            return fail();
        }
        applied_ = now;
        settings_ = settings;
        settings_.flags |= lineflag::kBinary;
        return true;
    }

    bool setOutputLine(LineSignal line, bool on) override {
        if (line != LineSignal::Dtr && line != LineSignal::Rts) {
            return fail(invalidSettingCode());
        }
        const DWORD function =
            line == LineSignal::Dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
        if (!::EscapeCommFunction(handle_, function)) {
            return fail();
        }
        // The block keeps its control fields; the settings say the level the user chose.
        settings_.flags = lineflag::withOutputLine(settings_.flags, line, on);
        return true;
    }

    bool setBreak(bool on) override {
        return (on ? ::SetCommBreak(handle_) : ::ClearCommBreak(handle_)) != 0 || fail();
    }

    bool clearQueues(unsigned flags) override {
        if ((flags & (kPurgeRxAbort | kPurgeRxClear)) != 0) {
            cancelRead();
        }
        if ((flags & kPurgeRxClear) != 0) {
            held_.clear();
            heldAt_ = 0;
        }
        if ((flags & (kPurgeTxAbort | kPurgeTxClear)) != 0) {
            cancelWrite();
        }
        return ::PurgeComm(handle_, flags) != 0 || fail();
    }

    bool read(std::uint8_t *buffer, int maxBytes, int &got) override {
        got = 0;
        if (maxBytes <= 0) {
            return true;
        }
        ReadDeadline deadline(timeouts(), maxBytes);

        for (;;) {
            if (takeHeld(buffer, maxBytes, got)) {
                deadline.bytesArrived();
            }
            if (got == maxBytes) {
                return true;
            }
            if (pendingError_ != 0) {
                const DWORD error = pendingError_;
                pendingError_ = 0;
                return readError(got, error);
            }
            const bool timeUp = deadline.passed();
            if (reading_) {
                const DWORD wait = timeUp ? 0 : waitFor(deadline.waitMs());
                if (::WaitForSingleObject(readEvent_, wait) == WAIT_OBJECT_0) {
                    finishRead(false);
                    continue;
                }
                if (!timeUp) {
                    continue; // the deadline test above ends the read
                }
                cancelRead();
                takeHeld(buffer, maxBytes, got);
                return true;
            }
            if (timeUp) {
                // Bytes already queued at the deadline still belong to this read.
                DWORD queued = 0;
                if (!queuedInput(queued)) {
                    return failAfter(got, lastError());
                }
                if (queued == 0) {
                    return true;
                }
                const std::size_t want = std::min<std::size_t>(
                    {queued, static_cast<std::size_t>(maxBytes - got), kReadChunk});
                if (!startRead(want)) {
                    return failAfter(got, lastError());
                }
                finishRead(true);
                continue;
            }
            if (!startRead(
                    std::min<std::size_t>(static_cast<std::size_t>(maxBytes - got), kReadChunk))) {
                return failAfter(got, lastError());
            }
        }
    }

    bool write(const std::uint8_t *data, int count, int &written) override {
        written = 0;
        if (count <= 0) {
            return true;
        }
        const Deadline deadline = writeDeadline(timeouts(), count);
        if (writing_) {
            if (::WaitForSingleObject(writeEvent_, waitFor(deadline.waitMs())) != WAIT_OBJECT_0) {
                cancelWrite(); // the earlier bytes did not go in time: neither do these
                return true;
            }
            finishWrite(false);
        }
        if (pendingWriteError_ != 0) {
            return fail(takeWriteError());
        }

        OVERLAPPED ov{};
        ov.hEvent = writeEvent_;
        ::ResetEvent(writeEvent_);
        if (!::WriteFile(handle_, data, static_cast<DWORD>(count), nullptr, &ov) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return fail();
        }
        bool cancelled = false;
        if (::WaitForSingleObject(writeEvent_, waitFor(deadline.waitMs())) != WAIT_OBJECT_0) {
            ::CancelIoEx(handle_, &ov);
            cancelled = true;
        }
        DWORD done = 0;
        const BOOL ok = ::GetOverlappedResult(handle_, &ov, &done, TRUE);
        written = static_cast<int>(std::min<DWORD>(done, static_cast<DWORD>(count)));
        // An abort we did not ask for is the driver giving up on a device that went away.
        if (!ok && !(cancelled && ::GetLastError() == ERROR_OPERATION_ABORTED)) {
            return fail();
        }
        return true;
    }

    bool readAvailable(std::uint8_t *buffer, int maxBytes, int &got) override {
        got = 0;
        if (maxBytes <= 0) {
            return true;
        }
        finishRead(false);
        takeHeld(buffer, maxBytes, got);
        if (got < maxBytes && !reading_ && pendingError_ == 0) {
            // What the driver has queued is read at once: the read completes with it.
            DWORD queued = 0;
            if (!queuedInput(queued)) {
                return failAfter(got, lastError());
            }
            if (queued > 0) {
                const std::size_t want = std::min<std::size_t>(
                    {queued, static_cast<std::size_t>(maxBytes - got), kReadChunk});
                if (!startRead(want)) {
                    return failAfter(got, lastError());
                }
                finishRead(true);
                takeHeld(buffer, maxBytes, got);
            }
        }
        if (got == 0 && pendingError_ != 0) {
            const DWORD error = pendingError_;
            pendingError_ = 0;
            return readError(got, error);
        }
        return true;
    }

    bool writeAvailable(const std::uint8_t *data, int count, int &written) override {
        written = 0;
        finishWrite(false);
        while (!writing_ && written < count) {
            if (pendingWriteError_ != 0) {
                return written > 0 || fail(takeWriteError());
            }
            const std::size_t size =
                std::min<std::size_t>(static_cast<std::size_t>(count - written), kWriteBlock);
            outBlock_.assign(data + written, data + written + size);
            writeOv_ = OVERLAPPED{};
            writeOv_.hEvent = writeEvent_;
            ::ResetEvent(writeEvent_);
            if (!::WriteFile(handle_, outBlock_.data(), static_cast<DWORD>(size), nullptr,
                             &writeOv_) &&
                ::GetLastError() != ERROR_IO_PENDING) {
                if (written == 0) {
                    return fail();
                }
                pendingWriteError_ = ::GetLastError(); // told after the bytes taken
                return true;
            }
            writing_ = true; // done at once or pending: GetOverlappedResult tells either way
            written += static_cast<int>(size);
            finishWrite(false);
        }
        return true;
    }

    bool forwardsWithoutWaiting() const override { return true; }

    int outputPending() override {
        finishWrite(false);
        COMSTAT status{};
        DWORD errors = 0;
        const DWORD queued = ::ClearCommError(handle_, &errors, &status) ? status.cbOutQue : 0;
        noteErrors(errors);
        const std::size_t inFlight = writing_ ? outBlock_.size() : 0;
        return static_cast<int>(std::max<std::size_t>(queued, inFlight));
    }

    bool hasInput() override {
        if (heldAt_ < held_.size()) {
            return true;
        }
        if (reading_) {
            finishRead(false);
            return heldAt_ < held_.size();
        }
        DWORD queued = 0;
        return queuedInput(queued) && queued > 0;
    }

    void *commHandle() const override { return handle_; }

    void *armWait() override {
        if (heldAt_ < held_.size() || pendingError_ != 0) {
            return nullptr;
        }
        if (!reading_ && !startRead(kReadChunk)) {
            pendingError_ = static_cast<DWORD>(lastError().code);
            return nullptr;
        }
        return readEvent_;
    }

    void *armLineWait() override {
        collectLineWait();
        if (lineWatch_ && !lineWaiting_) {
            lineOv_ = OVERLAPPED{};
            lineOv_.hEvent = lineEvent_;
            lineMask_ = 0;
            ::ResetEvent(lineEvent_);
            if (::WaitCommEvent(handle_, &lineMask_, &lineOv_) ||
                ::GetLastError() == ERROR_IO_PENDING) {
                lineWaiting_ = true; // done at once or pending: GetOverlappedResult tells
            } else {
                lineWatch_ = false;
            }
        }
        return lineWaiting_ ? lineEvent_ : nullptr;
    }

    void takeLineReports(std::vector<LineReport> &out) override {
        collectLineWait();
        if ((lineEvents_ & (EV_ERR | EV_BREAK)) != 0) {
            COMSTAT status{};
            DWORD errors = 0;
            if (::ClearCommError(handle_, &errors, &status)) {
                noteErrors(errors);
            }
        }
        if (lineEvents_ == 0 && lineErrors_ == 0) {
            return;
        }
        DWORD modem = 0;
        const bool modemRead = (lineEvents_ & (EV_CTS | EV_DSR | EV_RLSD | EV_RING)) != 0 &&
                               ::GetCommModemStatus(handle_, &modem);
        const std::uint32_t modemNow = modem;
        commLineReports(levels_, modemRead ? &modemNow : nullptr, lineEvents_, lineErrors_, out);
        lineEvents_ = 0;
        lineErrors_ = 0;
    }

    void *armWriteWait() override {
        finishWrite(false);
        return writing_ ? writeEvent_ : nullptr;
    }

    bool collectWriteWait() override {
        finishWrite(false);
        return !writing_;
    }

    bool collectWait() override {
        // Completed or not, the waiting read ends with the wait: afterwards the driver's queue
        // shows all input not yet taken in, and the host may reconfigure the port.
        cancelRead();
        return heldAt_ < held_.size() || pendingError_ != 0;
    }

private:
    using SerialPortBase::fail;
    bool fail() { return fail(static_cast<int>(::GetLastError())); }

    bool readError(int got, DWORD error) {
        return failAfter(got, portErrorOf(static_cast<int>(error)));
    }

    bool queuedInput(DWORD &queued) {
        COMSTAT status{};
        DWORD errors = 0;
        if (!::ClearCommError(handle_, &errors, &status)) {
            return fail();
        }
        noteErrors(errors);
        queued = status.cbInQue;
        return true;
    }

    // ClearCommError clears the line errors it reports: every call keeps them for the line
    // reports.
    void noteErrors(DWORD errors) { lineErrors_ |= errors & kLineErrors; }

    // Takes in the line watch's events if it has ended; a watch that ends with none, or fails,
    // is not armed again (see the line events above).
    void collectLineWait() {
        if (!lineWaiting_) {
            return;
        }
        DWORD done = 0;
        const BOOL ok = ::GetOverlappedResult(handle_, &lineOv_, &done, FALSE);
        if (!ok && ::GetLastError() == ERROR_IO_INCOMPLETE) {
            return;
        }
        lineWaiting_ = false;
        if (!ok || (lineMask_ & kLineEvents) == 0) {
            lineWatch_ = false;
            return;
        }
        lineEvents_ |= lineMask_ & kLineEvents;
    }

    // Takes in the write in flight: waits for it when wait is set, otherwise only if it is done.
    // cancelled says that we cancelled it ourselves.
    void finishWrite(bool wait, bool cancelled = false) {
        if (!writing_) {
            return;
        }
        DWORD done = 0;
        const BOOL ok = ::GetOverlappedResult(handle_, &writeOv_, &done, wait ? TRUE : FALSE);
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        if (error == ERROR_IO_INCOMPLETE) {
            return;
        }
        writing_ = false;
        // An abort we did not ask for is the driver giving up on a device that went away.
        if (error != ERROR_SUCCESS && !(cancelled && error == ERROR_OPERATION_ABORTED)) {
            pendingWriteError_ = error;
        }
    }

    void cancelWrite() {
        if (writing_) {
            ::CancelIoEx(handle_, &writeOv_);
            finishWrite(true, true);
        }
    }

    int takeWriteError() {
        const DWORD error = pendingWriteError_;
        pendingWriteError_ = 0;
        return static_cast<int>(error);
    }

    // Moves held bytes to the caller's buffer; true when any moved.
    bool takeHeld(std::uint8_t *buffer, int maxBytes, int &got) {
        const std::size_t take =
            std::min(held_.size() - heldAt_, static_cast<std::size_t>(maxBytes - got));
        if (take == 0) {
            return false;
        }
        std::memcpy(buffer + got, held_.data() + heldAt_, take);
        heldAt_ += take;
        got += static_cast<int>(take);
        if (heldAt_ == held_.size()) {
            held_.clear();
            heldAt_ = 0;
        }
        return true;
    }

    bool startRead(std::size_t size) {
        readOv_ = OVERLAPPED{};
        readOv_.hEvent = readEvent_;
        ::ResetEvent(readEvent_);
        if (!::ReadFile(handle_, chunk_, static_cast<DWORD>(size), nullptr, &readOv_) &&
            ::GetLastError() != ERROR_IO_PENDING && ::GetLastError() != ERROR_TIMEOUT) {
            return fail();
        }
        reading_ = true; // completed at once or pending: GetOverlappedResult tells either way
        return true;
    }

    // Takes in the read in flight: waits for it when wait is set, otherwise only if it is done.
    // cancelled says that we cancelled it ourselves; any other abort is the driver's, whose
    // device has gone away.
    void finishRead(bool wait, bool cancelled = false) {
        if (!reading_) {
            return;
        }
        DWORD done = 0;
        const BOOL ok = ::GetOverlappedResult(handle_, &readOv_, &done, wait ? TRUE : FALSE);
        DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        if (error == ERROR_IO_INCOMPLETE) {
            return;
        }
        // A read the driver's interval time-out ended is no failure: Wine ends one so now and
        // then (a cancelled one too) with a time-out status instead of a short success.
        if (error == ERROR_TIMEOUT) {
            error = ERROR_SUCCESS;
        }
        reading_ = false;
        held_.insert(held_.end(), chunk_, chunk_ + std::min<DWORD>(done, kReadChunk));
        if (error != ERROR_SUCCESS && !(cancelled && error == ERROR_OPERATION_ABORTED)) {
            pendingError_ = error;
        }
    }

    void cancelRead() {
        if (reading_) {
            ::CancelIoEx(handle_, &readOv_);
            finishRead(true, true);
        }
    }

    const HANDLE handle_;
    const HANDLE readEvent_;
    const HANDLE writeEvent_;
    const HANDLE lineEvent_;
    DCB applied_;           // the block the device showed after our last successful set
    LineSettings settings_; // what that set asked for

    OVERLAPPED readOv_{};
    bool reading_ = false;
    std::uint8_t chunk_[kReadChunk];
    std::vector<std::uint8_t> held_; // received, not yet handed out
    std::size_t heldAt_ = 0;
    DWORD pendingError_ = 0;

    OVERLAPPED lineOv_{};
    DWORD lineMask_ = 0;     // what the WaitCommEvent in flight fills in
    bool lineWatch_ = false; // the driver watches the line for us
    bool lineWaiting_ = false;
    DWORD lineEvents_ = 0; // fired, not yet reported
    DWORD lineErrors_ = 0; // gathered, not yet reported
    CommModemLevels levels_;

    OVERLAPPED writeOv_{};
    bool writing_ = false;
    std::vector<std::uint8_t> outBlock_; // the block of the write in flight
    DWORD pendingWriteError_ = 0;        // of a write in flight that failed, for the next write
};

} // namespace

std::string defaultPortDevice(int number) {
    return "\\\\.\\COM" + std::to_string(number);
}

OpenedPort openLocalSerialPort(const std::string &device) {
    const std::string name = windowsDeviceName(device);
    const HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {nullptr, portErrorOf(static_cast<int>(::GetLastError()))};
    }
    auto giveUp = [&](DWORD code) -> OpenedPort {
        ::CloseHandle(handle);
        return {nullptr, portErrorOf(static_cast<int>(code))};
    };
    DCB original{};
    original.DCBlength = sizeof original;
    if (!::GetCommState(handle, &original)) {
        // A file or another device opens fine but has no device-control block.
        const DWORD code = ::GetLastError();
        return giveUp(code == ERROR_INVALID_FUNCTION || code == ERROR_INVALID_HANDLE ||
                              code == ERROR_NOT_SUPPORTED
                          ? ERROR_INVALID_FUNCTION
                          : code);
    }
    COMMTIMEOUTS driver{};
    driver.ReadIntervalTimeout = kDriverInterval;
    if (!::SetCommTimeouts(handle, &driver)) {
        return giveUp(::GetLastError());
    }
    const HANDLE readEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE writeEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE lineEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (readEvent == nullptr || writeEvent == nullptr || lineEvent == nullptr) {
        const DWORD code = ::GetLastError();
        for (HANDLE h : {readEvent, writeEvent, lineEvent}) {
            if (h != nullptr) {
                ::CloseHandle(h);
            }
        }
        return giveUp(code);
    }
    return {std::make_unique<Win32SerialPort>(handle, readEvent, writeEvent, lineEvent, original),
            {}};
}

int invalidSettingCode() {
    return ERROR_INVALID_PARAMETER;
}

PortError portErrorOf(int code) {
    PortErrorKind kind = PortErrorKind::Other;
    switch (static_cast<DWORD>(code)) {
    case ERROR_SUCCESS:
        kind = PortErrorKind::None;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_INVALID_NAME:
    case WSAHOST_NOT_FOUND: // a remote port's host name that does not resolve
        kind = PortErrorKind::NotFound;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: // a remote port already open in this process
        // Windows opens a COM port for one handle at a time and answers every further open,
        // whoever makes it, with "access denied": serial ports carry no per-user rights that
        // could deny it otherwise. So on a port it means that another program (or this one)
        // holds it.
        kind = PortErrorKind::Busy;
        break;
    case ERROR_INVALID_FUNCTION:
        // A device without a device-control block: GetCommState is not one of its functions.
        kind = PortErrorKind::NotSerialDevice;
        break;
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_REMOVED:
    case ERROR_OPERATION_ABORTED: // only ever reported for an abort that was not ours
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_COMMAND:
    case ERROR_INVALID_HANDLE:
        // An unplugged USB adapter fails the calls still made on its handle with one of these,
        // depending on its driver.
        kind = PortErrorKind::DeviceGone;
        break;
    case ERROR_INVALID_PARAMETER:
        kind = PortErrorKind::InvalidSetting;
        break;
    default:
        break;
    }
    return PortError{kind, code};
}

std::string systemErrorText(int code) {
    // The system's own sentence, in the user's language, without its line break.
    char *text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string result = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) {
        ::LocalFree(text);
    }
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                               result.back() == ' ' || result.back() == '.')) {
        result.pop_back();
    }
    return result.empty() ? "Windows error " + std::to_string(code) : result;
}

} // namespace vexlor
