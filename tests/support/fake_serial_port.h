#pragma once
// A scriptable stand-in for a serial port, for the cases a pseudo-terminal cannot produce: a
// failing settings call, a short or failed write, a port that is already open.
//
// A FakePort is the port's state, shared between the test and the SerialPort object that the
// capture engine owns (and destroys when it closes the port), so the test can keep scripting and
// inspecting it while the engine holds the port. All members are thread-safe: the capture loop
// reads and writes while the test thread queues input.
//
// Reads never block: a read returns what is queued (up to the count asked for) or nothing.
// pollFd() is a real descriptor that polls readable exactly while input is queued (on Windows an
// event set exactly then), so a PortWaiter treats a fake like any other port.

#include "serialport/serial_port.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/port_session.h"

namespace vexlor::test {

struct FakeWrite {
    std::vector<std::uint8_t> data; // the bytes offered
    int written = 0;                // the count reported
    bool ok = true;                 // the result reported
};

// One call of setOutputLine (line Dtr or Rts) or setBreak (line Break) that succeeded, and when.
struct FakeLineControl {
    LineSignal line = LineSignal::Dtr;
    bool on = false;
    std::chrono::steady_clock::time_point at;
};

// Failures to inject: a non-zero error code makes that call fail and report the code.
struct FakeFaults {
    int getLineSettings = 0;
    int setLineSettings = 0;
    int getTimeouts = 0;
    int setTimeouts = 0;
    int write = 0;
    int read = 0;
    int lineControl = 0;     // setOutputLine and setBreak
    int writeLimit = -1;     // >= 0: a write reports success with at most this many bytes
    const char *detail = ""; // the sentence every failure carries, as a remote port's reason does
};

class FakePort {
public:
    FakePort();
    ~FakePort();
    FakePort(const FakePort &) = delete;
    FakePort &operator=(const FakePort &) = delete;

    // A SerialPort on this state; null with EBUSY while one is open (the exclusive open of the
    // real layer). The port marks the state closed when destroyed.
    static std::unique_ptr<SerialPort> open(const std::shared_ptr<FakePort> &state,
                                            PortError &error);
    bool isOpen() const;
    int openCount() const;

    // Scripting.
    void queueInput(const std::vector<std::uint8_t> &bytes);
    // Bytes with what the line did around them, as a port with line watching reports it: a
    // report's offset names a byte of these bytes (-1: a report before them). A report reaches
    // the reader once the read that returns its byte (or everything queued before it) has
    // happened, with its offset in that read. Wakes the loop like input.
    void queueLine(const std::vector<std::uint8_t> &bytes, const std::vector<LineReport> &reports);
    void setFaults(const FakeFaults &faults);
    void setReported(const LineSettings &settings); // what getLineSettings starts from
    // Whether DTR and RTS reach a line (SerialPort::hasModemOutputs); true unless told.
    void setModemOutputs(bool has);
    // Called inside write(), before it returns, with the bytes offered (e.g. to look at the log
    // at that moment). Runs on the capture thread.
    void setWriteHook(std::function<void(const std::vector<std::uint8_t> &)> hook);

    // Inspection.
    std::vector<FakeWrite> writes() const;
    std::vector<std::uint8_t> written() const; // every byte reported written, in order
    std::size_t pendingInput() const;
    LineSettings lineSettings() const; // the current state (reported, then as last set)
    int setLineSettingsCount() const;
    Timeouts timeouts() const;
    int setTimeoutsCount() const;
    std::vector<unsigned> purges() const;
    std::vector<FakeLineControl> lineControls() const;
    std::string faultDetail() const;

private:
    friend class FakeSerialPort;
    bool getLineSettings(LineSettings &settings, int &error);
    bool setLineSettings(const LineSettings &settings, int &error);
    bool getTimeouts(Timeouts &timeouts, int &error);
    bool setTimeouts(const Timeouts &timeouts, int &error);
    void purge(unsigned flags);
    bool read(std::uint8_t *buffer, int maxBytes, int &got, int &error);
    bool write(const std::uint8_t *data, int count, int &written, int &error);
    bool hasInput() const;
    void takeLineReports(std::vector<LineReport> &out);
    bool lineControl(LineSignal line, bool on, int &error);
    void closed();
    void updateSignalLocked();

    mutable std::mutex mutex_;
    bool modemOutputs_ = true;
    bool open_ = false;
    int openCount_ = 0;
    std::vector<std::uint8_t> input_;
    // Line reports by their byte's place in the input stream (bytes queued so far).
    struct QueuedReport {
        LineReport report;
        std::uint64_t position = 0;
        bool onByte = false;
    };
    std::vector<QueuedReport> reports_;
    std::uint64_t queued_ = 0;   // bytes ever queued
    std::uint64_t consumed_ = 0; // bytes ever read
    std::uint64_t lastRead_ = 0; // where the latest read began
    FakeFaults faults_;
    LineSettings settings_;
    int setLineSettingsCount_ = 0;
    Timeouts timeouts_;
    int setTimeoutsCount_ = 0;
    std::vector<unsigned> purges_;
    std::vector<FakeLineControl> lineControls_;
    std::vector<FakeWrite> writes_;
    std::function<void(const std::vector<std::uint8_t> &)> writeHook_;
    int pipe_[2] = {-1, -1}; // readable while input_ is not empty
    void *event_ = nullptr;  // on Windows in the pipe's stead: set while input_ is not empty
    bool signalled_ = false;
};

// COMn -> FakePort, as a PortOpener for PortSession. A number without a port fails with ENOENT;
// a port that is open fails with EBUSY (the exclusive open of the real layer).
class FakePortBank {
public:
    std::shared_ptr<FakePort> add(int number);
    std::shared_ptr<FakePort> port(int number) const;
    PortOpener opener();
    std::vector<int> openAttempts() const { return attempts_; }

private:
    std::map<int, std::shared_ptr<FakePort>> ports_;
    std::vector<int> attempts_;
};

} // namespace vexlor::test
