/*
 * Keeps a scripted port's whole state in a FakePort, which the test and the port object handed to
 * the engine share. FakeSerialPort forwards its calls there, and each locks the state's one mutex.
 * Input and line reports are queued with places in a running byte count, and reads advance that
 * count, which decides when a report is due. Whatever changes the queues must then refresh the
 * wait signal, a pipe or a Windows event, or a waiting reader sleeps on or wakes for nothing.
 * FakePortBank finds the state by port number and opens it.
 */
#include "support/fake_serial_port.h"

#include "serialport/port_names.h"

#include <algorithm>
#include <cerrno>
#ifdef _WIN32
#include "serialport/win_waitable.h"

#include <windows.h>
#else
#include "serialport/posix_waitable.h"

#include <fcntl.h>
#include <unistd.h>
#endif

namespace vexlor::test {

#ifdef _WIN32
using FakeWaitable = WinWaitable;
#else
using FakeWaitable = PosixWaitable;
#endif

// Holds a share of the state and the last error code. A call that succeeds leaves error_ as it
// was, so lastError() tells something about a call only right after that call failed.
class FakeSerialPort : public SerialPort, public FakeWaitable {
public:
    explicit FakeSerialPort(std::shared_ptr<FakePort> state)
        : state_(std::move(state)) {}
    // Lets the next open() succeed; the state itself lives on while the test or a bank holds it.
    ~FakeSerialPort() override { state_->closed(); }

    bool getLineSettings(LineSettings &settings) override {
        return state_->getLineSettings(settings, error_);
    }
    bool setLineSettings(const LineSettings &settings) override {
        return state_->setLineSettings(settings, error_);
    }
    bool getTimeouts(Timeouts &timeouts) override { return state_->getTimeouts(timeouts, error_); }
    bool setTimeouts(const Timeouts &timeouts) override {
        return state_->setTimeouts(timeouts, error_);
    }
    bool purge(unsigned flags) override {
        state_->purge(flags);
        return true;
    }
    bool read(std::uint8_t *buffer, int maxBytes, int &got) override {
        return state_->read(buffer, maxBytes, got, error_);
    }
    bool write(const std::uint8_t *data, int count, int &written) override {
        return state_->write(data, count, written, error_);
    }
    bool hasInput() override { return state_->hasInput(); }
    void takeLineReports(std::vector<LineReport> &out) override { state_->takeLineReports(out); }
    bool hasModemOutputs() const override {
        std::lock_guard lock(state_->mutex_);
        return state_->modemOutputs_;
    }
    bool setOutputLine(LineSignal line, bool on) override {
        return state_->lineControl(line, on, error_);
    }
    bool setBreak(bool on) override { return state_->lineControl(LineSignal::Break, on, error_); }
    PortError lastError() const override {
        PortError error = portErrorOf(error_);
        if (error.failed()) {
            // The detail is the one in force now, not when the call failed, so a setFaults() in
            // between changes it.
            error.detail = state_->faultDetail();
        }
        return error;
    }
#ifdef _WIN32
    // The event is set exactly while input is queued; the fake's writes never wait for room.
    void *armWait() override {
        return state_->event_;
    }
    bool collectWait() override {
        return state_->hasInput();
    }
    void *armWriteWait() override {
        return nullptr;
    }
    bool collectWriteWait() override {
        return true;
    }
#else
    int pollFd() const override {
        return state_->pipe_[0];
    }
#endif

private:
    std::shared_ptr<FakePort> state_;
    int error_ = 0;
};

#ifdef _WIN32
// Manual reset, so the event stays set until updateSignalLocked() resets it, and unset at first,
// to agree with signalled_.
FakePort::FakePort()
    : event_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

FakePort::~FakePort() {
    if (event_ != nullptr) {
        ::CloseHandle(event_);
    }
}
#else
FakePort::FakePort() {
    if (::pipe(pipe_) == 0) {
        for (int fd : pipe_) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
}

FakePort::~FakePort() {
    for (int fd : pipe_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}
#endif

// The check and the mark are made under one lock, so of two opens at once only one succeeds. On
// success error is left untouched.
std::unique_ptr<SerialPort> FakePort::open(const std::shared_ptr<FakePort> &state,
                                           PortError &error) {
    {
        std::lock_guard lock(state->mutex_);
        if (state->open_) {
            error = portErrorOf(EBUSY);
            return nullptr;
        }
        state->open_ = true;
        ++state->openCount_;
    }
    return std::make_unique<FakeSerialPort>(state);
}

bool FakePort::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

int FakePort::openCount() const {
    std::lock_guard lock(mutex_);
    return openCount_;
}

void FakePort::queueInput(const std::vector<std::uint8_t> &bytes) {
    queueLine(bytes, {});
}

// Places count from the first byte ever queued. With 10 bytes queued before, a report at offset 2
// gets position 12 and waits for that byte to be read; one at -1 gets position 10 and waits only
// for the 10 bytes before it. So queued_ may grow only after the reports are placed.
void FakePort::queueLine(const std::vector<std::uint8_t> &bytes,
                         const std::vector<LineReport> &reports) {
    std::lock_guard lock(mutex_);
    for (const LineReport &report : reports) {
        const bool onByte = report.offset >= 0;
        reports_.push_back({report, queued_ + (onByte ? report.offset : 0), onByte});
    }
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    queued_ += bytes.size();
    updateSignalLocked();
}

void FakePort::setModemOutputs(bool has) {
    std::lock_guard lock(mutex_);
    modemOutputs_ = has;
}

void FakePort::takeLineReports(std::vector<LineReport> &out) {
    std::lock_guard lock(mutex_);
    auto it = reports_.begin();
    // In order: a report waits until its byte (or all bytes before it) has been read.
    for (; it != reports_.end(); ++it) {
        const bool ready = it->onByte ? it->position < consumed_ : it->position <= consumed_;
        if (!ready) {
            // Later reports wait behind this one even if they are due, which keeps the order.
            break;
        }
        LineReport report = it->report;
        // Turned into an offset in the latest read: if that read took bytes 10 to 13, position 12
        // becomes 2. A place before that read becomes -1.
        report.offset = it->position >= lastRead_ ? static_cast<int>(it->position - lastRead_) : -1;
        out.push_back(report);
    }
    reports_.erase(reports_.begin(), it);
    // A report that was due may have been all that held the signal on.
    updateSignalLocked();
}

// DTR and RTS also change the stored settings, so getLineSettings() shows them afterwards, without
// adding to the count of settings calls. Break is only recorded. A call failed by a fault leaves
// neither trace.
bool FakePort::lineControl(LineSignal line, bool on, int &error) {
    std::lock_guard lock(mutex_);
    if (faults_.lineControl != 0) {
        error = faults_.lineControl;
        return false;
    }
    if (line != LineSignal::Break) {
        settings_.flags = lineflag::withOutputLine(settings_.flags, line, on);
    }
    lineControls_.push_back({line, on, std::chrono::steady_clock::now()});
    return true;
}

std::vector<FakeLineControl> FakePort::lineControls() const {
    std::lock_guard lock(mutex_);
    return lineControls_;
}

std::string FakePort::faultDetail() const {
    std::lock_guard lock(mutex_);
    return faults_.detail;
}

void FakePort::setFaults(const FakeFaults &faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

// Does not count as a settings call, so setLineSettingsCount() tells only of calls made through
// the port.
void FakePort::setReported(const LineSettings &settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

void FakePort::setWriteHook(std::function<void(const std::vector<std::uint8_t> &)> hook) {
    std::lock_guard lock(mutex_);
    writeHook_ = std::move(hook);
}

std::vector<FakeWrite> FakePort::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<std::uint8_t> FakePort::written() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> out;
    for (const FakeWrite &w : writes_) {
        if (w.ok) {
            // A short write adds only its accepted part: 5 bytes offered with a limit of 3 add the
            // first 3.
            out.insert(out.end(), w.data.begin(), w.data.begin() + w.written);
        }
    }
    return out;
}

std::size_t FakePort::pendingInput() const {
    std::lock_guard lock(mutex_);
    return input_.size();
}

LineSettings FakePort::lineSettings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

int FakePort::setLineSettingsCount() const {
    std::lock_guard lock(mutex_);
    return setLineSettingsCount_;
}

Timeouts FakePort::timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
}

int FakePort::setTimeoutsCount() const {
    std::lock_guard lock(mutex_);
    return setTimeoutsCount_;
}

std::vector<unsigned> FakePort::purges() const {
    std::lock_guard lock(mutex_);
    return purges_;
}

bool FakePort::getLineSettings(LineSettings &settings, int &error) {
    std::lock_guard lock(mutex_);
    if (faults_.getLineSettings != 0) {
        error = faults_.getLineSettings;
        return false;
    }
    settings = settings_;
    return true;
}

bool FakePort::setLineSettings(const LineSettings &settings, int &error) {
    std::lock_guard lock(mutex_);
    if (faults_.setLineSettings != 0) {
        error = faults_.setLineSettings;
        return false;
    }
    settings_ = settings;
    ++setLineSettingsCount_;
    return true;
}

bool FakePort::getTimeouts(Timeouts &timeouts, int &error) {
    std::lock_guard lock(mutex_);
    if (faults_.getTimeouts != 0) {
        error = faults_.getTimeouts;
        return false;
    }
    timeouts = timeouts_;
    return true;
}

bool FakePort::setTimeouts(const Timeouts &timeouts, int &error) {
    std::lock_guard lock(mutex_);
    if (faults_.setTimeouts != 0) {
        error = faults_.setTimeouts;
        return false;
    }
    timeouts_ = timeouts;
    ++setTimeoutsCount_;
    return true;
}

// The flags are recorded whatever they are; only kPurgeRxClear touches the queue, and the signal
// has to follow the emptied input.
void FakePort::purge(unsigned flags) {
    std::lock_guard lock(mutex_);
    purges_.push_back(flags);
    if ((flags & kPurgeRxClear) != 0) {
        input_.clear();
        updateSignalLocked();
    }
}

// An empty queue is a success with got 0. An injected fault leaves the queued bytes in place, so
// they can be read once the fault is lifted.
bool FakePort::read(std::uint8_t *buffer, int maxBytes, int &got, int &error) {
    std::lock_guard lock(mutex_);
    got = 0;
    if (faults_.read != 0) {
        error = faults_.read;
        return false;
    }
    got =
        static_cast<int>(std::min<std::size_t>(input_.size(), static_cast<std::size_t>(maxBytes)));
    std::copy_n(input_.begin(), got, buffer);
    input_.erase(input_.begin(), input_.begin() + got);
    // Taken before consumed_ moves on: a read of 4 bytes from 10 leaves lastRead_ at 10 and
    // consumed_ at 14, the pair takeLineReports() works from. An empty read moves lastRead_ up to
    // consumed_ too.
    lastRead_ = consumed_;
    consumed_ += static_cast<std::uint64_t>(got);
    updateSignalLocked();
    return true;
}

bool FakePort::write(const std::uint8_t *data, int count, int &written, int &error) {
    std::function<void(const std::vector<std::uint8_t> &)> hook;
    FakeWrite record;
    record.data.assign(data, data + count);
    {
        std::lock_guard lock(mutex_);
        // Copied here and called after the lock is released: mutex_ is not recursive, so a hook
        // that inspects this port would otherwise deadlock.
        hook = writeHook_;
        if (faults_.write != 0) {
            error = faults_.write;
            record.ok = false;
            record.written = 0;
        } else {
            // With a limit of 4, a write of 10 bytes succeeds with 4; a limit of 0 succeeds with
            // none.
            record.written = faults_.writeLimit >= 0 ? std::min(count, faults_.writeLimit) : count;
        }
        writes_.push_back(record);
    }
    // The record is already stored, so the hook finds this write in writes(). It runs for failed
    // writes as well.
    if (hook) {
        hook(record.data);
    }
    written = record.written;
    return record.ok;
}

bool FakePort::hasInput() const {
    std::lock_guard lock(mutex_);
    return !input_.empty();
}

// Only the open mark changes: queued input, settings, faults and records are still there at the
// next open.
void FakePort::closed() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

// The caller holds mutex_. Only the front report counts, since reports leave in order, and only
// one that stands before a byte: a report on a byte does not raise the signal itself, its unread
// byte does that through input_.
void FakePort::updateSignalLocked() {
    // A line report that is ready wakes the reader as input does.
    bool want = !input_.empty() || (!reports_.empty() && !reports_.front().onByte &&
                                    reports_.front().position <= consumed_);
#ifdef _WIN32
    if (want == signalled_ || event_ == nullptr) {
        return;
    }
    // If the call fails, signalled_ keeps its old value, so the next update tries again.
    signalled_ = want ? ::SetEvent(event_) != 0 : ::ResetEvent(event_) == 0;
#else
    // Acting only on a change keeps at most one token in the pipe, so a single read is enough to
    // make it unreadable again.
    if (want == signalled_ || pipe_[0] < 0) {
        return;
    }
    std::uint8_t token = 1;
    if (want) {
        signalled_ = ::write(pipe_[1], &token, 1) == 1;
    } else {
        signalled_ = ::read(pipe_[0], &token, 1) != 1;
    }
#endif
}

// Adding a number again replaces its port for later opens; one already open keeps its old state.
std::shared_ptr<FakePort> FakePortBank::add(int number) {
    auto port = std::make_shared<FakePort>();
    ports_[number] = port;
    return port;
}

std::shared_ptr<FakePort> FakePortBank::port(int number) const {
    auto it = ports_.find(number);
    return it == ports_.end() ? nullptr : it->second;
}

// The opener refers to this bank, which must outlive it.
PortOpener FakePortBank::opener() {
    return [this](const PortRef &ref) -> OpenedPort {
        const int number = parsePortNumber(ref.name);
        // Noted before the lookup, so attempts that fail are listed too.
        attempts_.push_back(number);
        auto it = ports_.find(number);
        if (it == ports_.end()) {
            return {nullptr, portErrorOf(ENOENT)};
        }
        OpenedPort opened;
        opened.port = FakePort::open(it->second, opened.error);
        return opened;
    };
}

} // namespace vexlor::test
