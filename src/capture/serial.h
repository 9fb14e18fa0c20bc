#pragma once
// TSerial: a monitor window's capture thread with its capture log and send queue.
//
// The host (the user-interface thread, or the CLI's main thread) drives it only through the
// operations below; the flags, the port handles and the send queue are the capture engine's
// alone. The loop itself lives in capture_loop.cpp.
//
// Threads and ordering:
// - StopRequest, Active and Idle are sequentially consistent atomics. The host clears Active and
//   then reads Idle; the loop clears Idle and then reads Active. Once the host has cleared Active
//   and then seen Idle set, the loop is quiescent: it touches no port, no log field and no send
//   field until the host sets Active again. A loop whose Active was never set is quiescent too.
// - The port handles are written only while the loop is quiescent, before Active is set
//   (attachPorts: the store of Active publishes them).
// - Send hand-off: postSend writes SendData only while SendLen is 0 and then stores SendLen
//   (release); the loop loads SendLen (acquire), writes the bytes, and clears SendLen (release)
//   when it is done with SendData.
// - The log: see capture_log.h. The loop is its writer while Active; the host may write it (a
//   session load) only while the loop is quiescent.

#include "capture/capture_log.h"
#include "capture/host_wait.h"
#include "capture/log_growth_notifier.h"
#include "serialport/port_waiter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

namespace vexlor {

class SerialPort;

inline constexpr int kSendQueueSize = 256;

class TSerial {
public:
    // Starts the capture thread at once. Before it returns the object is in its initial state:
    // 64000 bytes of log committed, an empty log and send queue, all flags clear, no ports.
    TSerial();
    // The same with a smaller largest log (bytes, rounded down to a multiple of 64000, at least
    // 64000): lets tests reach the cap without gigabytes of traffic.
    explicit TSerial(std::int32_t maxLogSize);
    // Stops the loop if it still runs, then releases ports and log.
    ~TSerial();
    TSerial(const TSerial &) = delete;
    TSerial &operator=(const TSerial &) = delete;

    // --- ports ---
    // Hands configured ports to the loop and sets Active. Only while not active (the loop is
    // quiescent). thru may be null; port must not be.
    void attachPorts(std::unique_ptr<SerialPort> port, std::unique_ptr<SerialPort> thru);
    struct Ports {
        std::unique_ptr<SerialPort> port;
        std::unique_ptr<SerialPort> thru;
    };
    // Clears Active, wakes the loop and waits (calling pump between polls) until it is quiescent;
    // then takes the ports back. Also safe when not active and after the loop has ended.
    Ports detachPorts(const MessagePump &pump);
    bool active() const { return Active.load(); }
    // Whether ports are attached (host side: the handles change only on the host's calls).
    bool hasPort() const { return PortHandle != nullptr; }
    bool hasThru() const { return ThruHandle != nullptr; }
    const SerialPort *attachedPort() const { return PortHandle.get(); }
    const SerialPort *attachedThru() const { return ThruHandle.get(); }

    // --- send queue ---
    // True when the loop has taken the last block (acquire: SendData is ours again).
    bool sendQueueFree() const { return SendLen.load(std::memory_order_acquire) == 0; }
    // Queues up to kSendQueueSize bytes for the loop's next active pass and wakes it. Only while
    // sendQueueFree(). Returns the count queued.
    std::size_t postSend(std::span<const std::uint8_t> bytes);
    // The block waiting for the loop (empty when the queue is free).
    std::span<const std::uint8_t> queuedSend() const;
    // The queue's storage: the last block posted stays there until the next post.
    const std::uint8_t *sendData() const { return SendData; }

    // --- log ---
    // The log. The host may write it (load, setLength, grow) only while not active.
    CaptureLog &log() { return log_; }
    const CaptureLog &log() const { return log_; }
    // A reader's snapshot of the log (acquire load of its length).
    LogView view() const { return log_.view(); }
    // Raised by the loop after a pass that appended: a host that sleeps while the log is still
    // watches it (log_growth_notifier.h).
    LogGrowthNotifier &logGrowth() { return logGrowth_; }

    // --- the thread ---
    // Detaches the ports if active, asks the loop to end, waits (pumping) for its acknowledgement
    // and joins the thread. The log stays readable afterwards. Safe to call more than once.
    void stop(const MessagePump &pump);
    // True once the loop has left and the thread has finished its work.
    bool finished() const { return finished_.load(); }
    bool stopRequested() const { return StopRequest.load(); }

private:
    void wake();
    void Execute();
    bool activePass(); // true when the pass moved bytes

    CaptureLog log_;
    std::unique_ptr<SerialPort> PortHandle; // the monitored port; null = none
    std::unique_ptr<SerialPort> ThruHandle; // the thru port; null = none
    std::uint8_t SendData[kSendQueueSize] = {};
    std::atomic<std::int32_t> SendLen{0}; // bytes waiting in SendData; 0 = free
    std::atomic<bool> StopRequest{false};
    std::atomic<bool> Active{false};
    std::atomic<bool> Idle{false};
    PortWaiter waiter_;
    LogGrowthNotifier logGrowth_;
    std::atomic<bool> finished_{false};
    std::thread thread_; // last: starts after every other member is in place
};

} // namespace vexlor
