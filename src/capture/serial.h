#pragma once
// TSerial: a monitor window's capture thread with its capture log and send queue.
//
// Threads and ordering (the host is the user-interface thread):
// - StopRequest, Active and Idle are sequentially consistent atomics. The host clears Active and
//   then reads Idle; the loop clears Idle and then reads Active. Once the host has cleared Active
//   and then seen Idle set, the loop is quiescent: it touches no port, no log field and no send
//   field until the host sets Active again. A loop whose Active was never set is quiescent too.
// - PortHandle and ThruHandle are written by the host only while the loop is quiescent, before it
//   sets Active (the store of Active publishes them).
// - Send hand-off: the host writes SendData only while SendLen is 0 and then stores SendLen
//   (release); the loop loads SendLen (acquire), writes the bytes, and clears SendLen (release)
//   when it is done with SendData.
// - The log: LogLen advances (release) after both bytes of an entry are stored; readers take a
//   view() and read only below its length. LogData never moves (see capture_log.h).
// - The host may call GrowLog and write the log only while the loop is quiescent.

#include "capture/capture_log.h"
#include "serialport/port_waiter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace vexlor {

class SerialPort;
class ReservedMemory;

class TSerial {
public:
    // Starts the capture thread at once. Before it returns the object is in its initial state:
    // 64000 bytes of log committed, LogLen 0, SendLen 0, all flags clear, no ports.
    TSerial();
    // The same with a smaller largest log (bytes, rounded down to a multiple of 64000, at least
    // 64000): lets tests reach the cap without gigabytes of traffic.
    explicit TSerial(std::int32_t maxLogSize);
    // Stops the loop if it still runs (StopRequest, then join), then releases ports and log.
    ~TSerial();
    TSerial(const TSerial &) = delete;
    TSerial &operator=(const TSerial &) = delete;

    std::unique_ptr<SerialPort> PortHandle; // the monitored port; null = none
    std::unique_ptr<SerialPort> ThruHandle; // the thru port; null = none
    std::uint8_t *LogData = nullptr;        // never moves
    std::uint8_t SendData[256] = {};
    std::atomic<std::int32_t> LogLen{0};  // bytes in use, even
    std::atomic<std::int32_t> LogSize{0}; // bytes committed, a multiple of 64000
    std::atomic<std::int32_t> SendLen{0}; // bytes waiting in SendData; 0 = free
    std::atomic<bool> StopRequest{false};
    std::atomic<bool> Active{false};
    std::atomic<bool> Idle{false};

    // Adds 64000 bytes of room. Never moves or copies the log. Returns false (and changes
    // nothing) when the largest log size is reached or memory cannot be committed.
    bool GrowLog();

    // A reader's snapshot of the log (acquire load of LogLen).
    LogView view() const;

    // Ends the loop's wait for input at once: call after publishing SendLen or clearing Active.
    void wake();

    // True once the loop has left and the thread has finished its work.
    bool finished() const { return finished_.load(); }
    // Joins the thread; call after the loop has acknowledged StopRequest.
    void waitFor();

private:
    void Execute();
    bool activePass(); // true when the pass moved bytes
    // Appends (tag, byte) entries, as many as fit; each is published as soon as it is stored.
    void appendEntries(std::uint8_t tag, const std::uint8_t *bytes, int count);
    bool makeRoom(std::int32_t bytes);

    std::int32_t maxLogSize_; // bytes, a multiple of 64000
    std::unique_ptr<ReservedMemory> memory_;
    PortWaiter waiter_;
    std::atomic<bool> finished_{false};
    std::thread thread_; // last: starts after every other member is in place
};

} // namespace vexlor
