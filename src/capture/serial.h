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
//   An active pass never blocks (capture_loop.cpp) and a cleared Active ends its wait at once, so
//   the host's wait for Idle (detachPorts) lasts at most the rest of one pass and the hand-over
//   of the bytes still waiting to be forwarded (kCloseHandOverMs at most, less when a port
//   takes nothing): it blocks on a condition the loop signals when it sets Idle, with no polling
//   and no message processing.
// - The host learns of everything else without waiting, through hostSignal(): the loop raises it
//   after a pass that appended to the log, when a send has ended (the queue is free again) and
//   when a port was lost or came back. A host that sleeps on its descriptor misses none of them.
// - The port handles are written only while the loop is quiescent, before Active is set
//   (attachPorts: the store of Active publishes them).
// - Send hand-off: postSend writes SendData only while SendLen is 0 and then stores SendLen
//   (release); the loop loads SendLen (acquire), writes the bytes, and clears SendLen (release)
//   when it is done with SendData. A send may take the loop several passes (capture_send.cpp):
//   SendLen stays set until the bytes have gone out or the write time-out has ended the send.
// - The log: see capture_log.h. The loop is its writer while Active; the host may write it (a
//   session load) only while the loop is quiescent.

#include "capture/answer_source.h"
#include "capture/capture_log.h"
#include "capture/forward_buffer.h"
#include "capture/host_signal.h"
#include "capture/line_command.h"
#include "capture/port_reopener.h"
#include "capture/port_state_event.h"
#include "capture/reopen_attempt.h"
#include "serialport/port_waiter.h"
#include "serialport/serial_port.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace vexlor {

class SerialPort;

inline constexpr int kSendQueueSize = 256;

class TSerial {
public:
    // Starts the capture thread at once. Before it returns the object is in its initial state:
    // 64000 bytes of log committed, an empty log and send queue, all flags clear, no ports.
    // The system may refuse the thread (no address space left for its stack, too many
    // threads): the object is then made all the same, started() is false and startError() says
    // why. The log's reservation leaves room for the thread (capture_log.h), so this is rare.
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
    // A port the loop finds gone is closed at once; while reconnecting is on, the loop then tries
    // its reopener about twice a second (null reopener: the port stays lost). Each attempt runs
    // on a thread of its own (reopen_attempt.h): one that takes seconds holds up neither the
    // other port, nor sends, nor a detach, which abandons it.
    void attachPorts(std::unique_ptr<SerialPort> port, std::unique_ptr<SerialPort> thru,
                     PortReopener reopenPort = {}, PortReopener reopenThru = {});
    struct Ports {
        std::unique_ptr<SerialPort> port;
        std::unique_ptr<SerialPort> thru;
    };
    // Clears Active, wakes the loop and blocks until it is quiescent (the rest of one pass at
    // most); then takes the ports back. A send in progress ends there: what has left the port is
    // logged, the rest is dropped with the queue. Also safe when not active and after the loop
    // has ended.
    Ports detachPorts();
    bool active() const { return Active.load(); }
    // Whether ports are attached (host side: the handles change only on the host's calls).
    // Attached means handed over by attachPorts and not yet detached, lost or not.
    bool hasPort() const { return attached_[0]; }
    bool hasThru() const { return attached_[1]; }
    // The port objects handed over (for identity checks while no loss is going on).
    const SerialPort *attachedPort() const { return PortHandle.get(); }
    const SerialPort *attachedThru() const { return ThruHandle.get(); }

    // --- loss and reconnect ---
    // True from the moment the loop found the port gone until it is open again.
    bool portLost(PortRole role) const { return lost_[index(role)].load(); }
    // Whether lost ports are reopened when their device comes back (on by default).
    void setReconnect(bool on) { reconnect_.store(on); }
    bool reconnect() const { return reconnect_.load(); }

    // --- line mirroring (capture_mirror.cpp) ---
    // Null-modem style, while on: a change of one side's CTS sets the other side's RTS, one of
    // its DSR the other's DTR, both ways, on the next pass; each output set is recorded as a
    // line event of its port. Lines a handshake drives are left to it. A port that cannot set its
    // outputs is told once per open (PortStateEvent::MirrorOneWay). Off by default.
    void setMirrorLines(bool on);
    bool mirrorLines() const { return mirror_.load(); }
    // Events since the last call, oldest first.
    std::vector<PortStateEvent> takePortEvents();
    // Whether takePortEvents() has something (acquire): a host that ticks often asks this first
    // and builds what a report needs only when there is one to make.
    bool portEventsWaiting() const { return eventsWaiting_.load(std::memory_order_acquire); }
    // Bytes meant for the port with this role that never reached it: it was gone, or its
    // forwarding buffer was full. They are not in the log as sent to it when it was the
    // monitored port that was gone.
    std::uint64_t undeliveredBytes(PortRole role) const { return undelivered_[index(role)].load(); }
    // Sends the loop refused because the monitored port was gone.
    std::uint64_t refusedSends() const { return refusedSends_.load(); }
    // Attempts to reopen a lost port so far (one per lost port and interval): together with
    // passCount() it tells what waiting for a port costs the loop.
    std::uint64_t reopenAttempts() const { return reopenAttempts_.load(); }
    // Whether an attempt to reopen the port with this role is under way: from its start until
    // the loop has taken its outcome.
    bool reopening(PortRole role) const { return reopenRunning_[index(role)].load(); }

    // --- line controls (line_command.h) ---
    // Queues a line control for the loop's next pass and wakes it; only while active (one posted
    // otherwise is dropped at the next attach). Never waits: the outcome is a line event of the
    // port, or a LineControlRefused among the port events.
    void postLineCommand(const LineCommand &command);
    // Whether a break is going out on the port with that role now (acquire).
    bool sendingBreak(PortRole role) const { return breaking_[index(role)].load(); }

    // --- send queue ---
    // True when the loop has taken the last block (acquire: SendData is ours again). The loop
    // raises hostSignal() when it hands the queue back.
    bool sendQueueFree() const { return SendLen.load(std::memory_order_acquire) == 0; }
    // Queues up to kSendQueueSize bytes for the loop's next active pass and wakes it. Only while
    // sendQueueFree(). Returns the count queued.
    std::size_t postSend(std::span<const std::uint8_t> bytes);
    // The block waiting for the loop (empty when the queue is free).
    std::span<const std::uint8_t> queuedSend() const;
    // The queue's storage: the last block posted stays there until the next post.
    const std::uint8_t *sendData() const { return SendData; }

    // --- answers ---
    // Gives the loop the source of automatic answers it asks after every read of the monitored
    // port (answer_source.h); null takes it away. Any time, active or not: every read that
    // comes after the call goes to the new source; the host keeps its own reference to read it. An
    // answer due goes out as a send of its own (logged as transmitted) when no send is going out,
    // no block of the host's is waiting and the host has no more blocks of its current send to hand
    // over (setHostSendOpen): it never lands inside another send.
    void setAnswers(std::shared_ptr<AnswerSource> answers);
    // SendHandoff: whether the host still holds blocks of the send it is handing over; while it
    // does, answers wait for its end.
    void setHostSendOpen(bool open) { hostSendOpen_.store(open, std::memory_order_release); }
    // Answers sent so far (each counted when its last byte has been handed over or it ended).
    std::uint64_t answersSent() const { return answersSent_.load(std::memory_order_relaxed); }

    // --- log ---
    // The log. The host may write it (load, setLength, grow) only while not active.
    CaptureLog &log() { return log_; }
    const CaptureLog &log() const { return log_; }
    // A reader's snapshot of the log (acquire load of its length).
    LogView view() const { return log_.view(); }
    // A reader's snapshot of the log's times: chunks, and the monitored port's opens, closes,
    // losses and returns (capture_log.h).
    StampView stamps() const { return log_.stamps(); }
    // Raised by the loop after a pass that appended, when a send has ended and when a port was
    // lost or is back: a host that sleeps while nothing happens watches it (host_signal.h).
    HostSignal &hostSignal() { return hostSignal_; }

    // --- the thread ---
    // Whether the capture thread is running (or ran and has ended). A TSerial whose thread
    // could not be started never captures: its host must not attach ports to it, but may read
    // its empty log and stop it like any other.
    bool started() const { return !startError_; }
    // Why the thread could not be started (the system's code); empty when it was.
    std::error_code startError() const { return startError_; }
    // Tries again to start a thread the system refused (there may be room now), unless stop()
    // was asked for. Returns started(): true at once for a thread that runs or ran.
    bool start();
    // Detaches the ports if active, asks the loop to end and joins the thread. The log stays
    // readable afterwards. Safe to call more than once.
    void stop();
    // True once the loop has left and the thread has finished its work.
    bool finished() const { return finished_.load(); }
    bool stopRequested() const { return StopRequest.load(); }
    // Passes of the loop so far, active or not: what a wake-up costs, counted.
    std::uint64_t passCount() const { return passes_.load(std::memory_order_relaxed); }

private:
    void wake();
    void startThread(); // sets startError_ when the system refuses the thread
    void Execute();
    void setIdle();    // the idle window's first half: Idle set, a waiting host told
    bool activePass(); // true when the pass moved bytes
    // The send in progress (capture_send.cpp); loop side only.
    struct SendProgress {
        bool started = false;
        bool answer = false;                // the bytes are an answer's, not the host's block
        const std::uint8_t *data = nullptr; // SendData, or the answer's bytes
        int count = 0;                      // bytes of data in this send
        int handed = 0;                     // taken by the port
        int logged = 0;                     // gone out, and logged as sent
        std::chrono::steady_clock::time_point deadline =
            std::chrono::steady_clock::time_point::max();
    };
    bool sending() const { return send_.started; }
    void sendStep(SerialPort *port); // step 3 of a pass
    void endSend();
    // Answers (capture_send.cpp): the host's new source taken, and whether one is ready to go
    // out now (a rest of the one going out, or one due while no host send is open).
    void takeNewAnswers();
    bool answerReady(std::chrono::steady_clock::time_point now);
    int answerWaitMs(std::chrono::steady_clock::time_point now) const;
    int sendWaitMs() const; // how long the pass's wait may last for the send's sake
    static constexpr std::size_t index(PortRole role) { return static_cast<std::size_t>(role); }
    std::unique_ptr<SerialPort> &handle(PortRole role) {
        return role == PortRole::Monitored ? PortHandle : ThruHandle;
    }
    const std::unique_ptr<SerialPort> &handle(PortRole role) const {
        return role == PortRole::Monitored ? PortHandle : ThruHandle;
    }
    int roomFor(PortRole role) const; // bytes a read for that port's buffer may take now
    // waitMs, or less: until the first port whose gate holds its source off counts as stopped.
    int gateWaitMs(int waitMs) const;
    void portGone(PortRole role, PortError error);
    void startReopen(PortRole role);
    void takeReopened(PortRole role);
    void abandonReopens();
    void forward(PortRole role); // hands the port what it takes of its forwarding buffer
    // The monitored port takes the settings the program on the thru port asked for.
    void followRequestedSettings(SerialPort *port, SerialPort *thru);
    // Closing: the bytes accepted for forwarding go out while their ports take them.
    void handOverForwarded();
    void postEvent(PortStateEvent event);
    // Notes what the port has reported of its line since the last pass; firstEntry is the log
    // entry of the first byte its read of this pass returned (-1: nothing of it was logged),
    // passEntry the log's length in entries when the pass began.
    void noteLineReports(PortRole role, SerialPort &port, std::int32_t firstEntry,
                         std::int32_t passEntry);
    // Notes the levels we set the outputs of a port to (its settings' DTR and RTS fields).
    void noteOutputs(PortRole role, SerialPort &port);
    // Mirrors the inputs in lineReports_ (just taken from the port of role from) onto to;
    // without apply only tells (once) that to cannot take them.
    void mirrorInputs(PortRole from, SerialPort *to, bool apply = true);
    void postEvent(PortStateEvent::Kind kind, PortRole role, PortError error);
    // Line controls (capture_line_controls.cpp), loop side: carries out those posted, and ends
    // breaks whose time is up; breakWaitMs is how long the pass's wait may last for them (-1: no
    // limit); endBreaks ends every break at once (a close, a lost port).
    void lineControlStep();
    void applyLineCommand(const LineCommand &command);
    int breakWaitMs() const;
    void endBreak(PortRole role);
    void endBreaks();

    CaptureLog log_;
    std::unique_ptr<SerialPort> PortHandle; // the monitored port; null = none
    std::unique_ptr<SerialPort> ThruHandle; // the thru port; null = none
    std::uint8_t SendData[kSendQueueSize] = {};
    std::atomic<std::int32_t> SendLen{0}; // bytes waiting in SendData; 0 = free
    std::atomic<bool> StopRequest{false};
    std::atomic<bool> Active{false};
    std::atomic<bool> Idle{false};
    PortWaiter waiter_;
    // Loop side: what waits for each port, and how to get a lost one back.
    std::array<ForwardBuffer, 2> toPort_;
    SendProgress send_;
    std::vector<LineReport> lineReports_; // loop side: reused every pass
    // Line controls: posted by the host under the mutex, taken by the loop.
    std::mutex lineMutex_;
    std::vector<LineCommand> lineCommands_;
    std::atomic<bool> lineCommandsWaiting_{false};
    std::vector<LineCommand> lineTaken_; // loop side: reused every pass
    // Loop side: when each port's break ends (max: none); breaking_ mirrors it for the host.
    std::array<std::chrono::steady_clock::time_point, 2> breakEnds_{
        std::chrono::steady_clock::time_point::max(), std::chrono::steady_clock::time_point::max()};
    std::array<std::atomic<bool>, 2> breaking_{};
    std::array<PortReopener, 2> reopen_;
    std::array<std::chrono::steady_clock::time_point, 2> nextReopen_{};
    // Why the last attempt since the loss failed, as told to the host (None: nothing told yet).
    std::array<PortError, 2> reopenFailureTold_;
    // After waiter_: an attempt's end wakes it, and the attempts are abandoned before it goes.
    std::array<ReopenAttempt, 2> reopening_{ReopenAttempt{[this] { wake(); }},
                                            ReopenAttempt{[this] { wake(); }}};
    std::array<std::atomic<bool>, 2> reopenRunning_{};
    // Host side: set by attachPorts, cleared by detachPorts.
    std::array<bool, 2> attached_{false, false};
    std::array<std::atomic<bool>, 2> lost_{};
    std::atomic<bool> reconnect_{true};
    std::atomic<bool> mirror_{false};
    std::array<bool, 2> mirrorTold_{false, false}; // loop side: MirrorOneWay posted since the open
    std::array<std::atomic<std::uint64_t>, 2> undelivered_{};
    std::atomic<std::uint64_t> refusedSends_{0};
    std::atomic<std::uint64_t> reopenAttempts_{0};
    std::atomic<std::uint64_t> passes_{0};
    std::mutex eventsMutex_;
    std::vector<PortStateEvent> events_;
    std::atomic<bool> eventsWaiting_{false}; // events_ is not empty
    HostSignal hostSignal_;
    // detachPorts waits on this for Idle (or the loop's end); the loop signals it under the mutex.
    std::mutex quietMutex_;
    std::condition_variable quiet_;
    std::atomic<bool> hostWaits_{false}; // a host waits on quiet_: the loop signals it
    // Answers: the host's new source waits under the mutex until the loop takes it.
    std::mutex answersMutex_;
    std::shared_ptr<AnswerSource> newAnswers_;
    std::atomic<bool> answersChanged_{false};
    std::shared_ptr<AnswerSource> answers_; // loop side
    std::vector<std::uint8_t> answerBytes_; // loop side: the answer going out, whole
    std::size_t answerHanded_ = 0;          // loop side: its bytes given to sends so far
    std::atomic<bool> hostSendOpen_{false};
    std::atomic<std::uint64_t> answersSent_{0};
    std::atomic<bool> finished_{false};
    std::error_code startError_;
    std::thread thread_; // last: starts after every other member is in place
};

} // namespace vexlor
