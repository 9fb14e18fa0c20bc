// The capture loop of TSerial: the thread's body and one active pass.

#include "capture/serial.h"

#include "serialport/serial_port.h"

#include <algorithm>
#include <chrono>

namespace vexlor {

// How the capture loop works
//
// Every pass begins with the idle window: Idle is set, then cleared, and Active read. A loop that
// finds Active cleared sleeps until wake() (the host wakes it with every change of Active or
// StopRequest) with Idle set, so the host, which clears Active and then waits until it sees Idle,
// finds the loop quiescent at its first look (or is signalled when it sets Idle); nothing outside
// that window may touch a port or the log on an inactive pass.
//
// An active pass never waits inside a read or a write, and the loop never sleeps between passes:
// each pass first waits, through the PortWaiter, until either port has input, a port with bytes
// waiting for it has room, a wake-up arrives (a published send queue, a cleared Active) or
// kQuietWaitMs pass. Then, in this order,
//   1. the monitored port, if it has input: what has arrived (up to kChunkBytes) is read, each
//      byte logged as LogIn, and the chunk queued for the thru port and handed to it at once;
//   2. the thru port, if it has input: what has arrived and fits in the monitored port's
//      forwarding buffer is read, each byte logged as LogOut, queued and handed on at once;
//      line settings its program asked for (a virtual port) are given to the monitored port;
//   3. the send queue, if published and nothing forwarded is still waiting for the monitored
//      port: its bytes are handed to the port as it takes them, and those that have left it are
//      logged as LogOut (capture_send.cpp); the queue is handed back (SendLen 0) once all have
//      left or the port's write time-out has passed; when no block waits, an automatic answer
//      that is due goes out the same way (answer_source.h: step 1 gave it the bytes read);
//   4. whatever either port can take now of its forwarding buffer;
//   5. growth when fewer than 256 bytes are left.
// So the order of entries within a pass stays: monitored bytes, thru bytes, send bytes; and a
// frame goes on as soon as it has arrived, in the pieces it arrived in.
//
// Forwarding buffers. A port that holds us off (flow control, a host that stops reading) gets
// its bytes later, in order, from a bounded buffer (kForwardBufferBytes per direction). The thru
// port is read only while little (kForwardGateBytes) waits for the monitored port and the other
// way round: when both sides run flat out, the slower one sets the pace through the kernel's
// buffers and flow control, and the monitor itself holds a few KB in flight, not a megabyte that
// would delay every byte behind it. A port that has taken nothing for kForwardStallMs has
// stopped rather than slowed: its source is then read as far as the buffer has room, so the
// other side is still recorded and loses nothing until the buffer is full; the first bytes the
// port takes again close the gate once more. A pass whose gate holds a source off waits no
// longer than until that port would count as stopped. In every case no byte the monitor
// accepted is dropped. Only a hung-up port is read without room, to see its failure; what does
// not fit then is counted as undelivered. While a send is going out the monitored port's buffer
// is held back, so the send's block reaches the device whole.
//
// Closing. The pass that finds Active cleared hands each port what waits for it in its
// forwarding buffer before the loop goes idle, for as long as the port keeps taking bytes
// (kCloseHandOverMs at most): the log shows those bytes as forwarded, so they must have left.
// Nothing more is read meanwhile. What a port does not take in time is counted as undelivered
// when the host takes the ports back, and the session tells the user.
//
// A lost port. A failed read (an unplugged adapter hangs up, polls readable and answers EIO) ends
// the loop's use of that port at once: it is closed, the host gets a PortStateEvent, and waits no
// longer include it, so a lost port costs the loop what an idle one does. Bytes from the host meant
// for a lost monitored port are read (so the host is not stuck) but neither logged nor forwarded,
// and are counted; sends are refused and counted. While reconnecting is on, the reopener is tried
// every kQuietWaitMs, each attempt on a thread of its own (ReopenAttempt) whose end wakes the
// loop: a remote host that drops packets keeps an attempt for seconds, and the other port, the
// sends and a close must not wait for it. The next attempt comes an interval after the last one
// ended. Why the attempts fail is told when the reason first appears and again only when it
// changes. A port that comes back is used again from that pass on, in the same log.

namespace {

// The most one read takes: what a fast adapter delivers in a few ms, and what fits a pty's line.
constexpr int kChunkBytes = 4096;

// An active pass without traffic ends after this long (ms), as a read of 16 bytes under the
// session's time-outs (100 + 16 * 20 ms) would have; also the interval between attempts to
// reopen a lost port.
constexpr int kQuietWaitMs = 420;

// Log bytes that must stay free after a pass (the last step of a pass).
constexpr std::int32_t kGrowthMargin = 256;

constexpr std::chrono::milliseconds kForwardStall{kForwardStallMs};

} // namespace

void TSerial::setIdle() {
    Idle.store(true);
    if (hostWaits_.load()) {
        // Under the mutex: a host between its look at Idle and its sleep holds it.
        std::lock_guard lock(quietMutex_);
        quiet_.notify_all();
    }
}

void TSerial::Execute() {
    bool inactive = false;
    while (!StopRequest.load()) {
        setIdle();
        if (inactive) {
            // Nothing to do until the host sets Active or StopRequest, and both wake us: an
            // inactive window's thread costs no processor time and no wake-ups. Idle is set
            // throughout, so a host waiting for quiescence sees it at once.
            waiter_.wait(nullptr, nullptr, -1);
        }
        Idle.store(false);
        passes_.fetch_add(1, std::memory_order_relaxed);
        if (StopRequest.load()) {
            break;
        }
        inactive = !Active.load();
        if (inactive) {
            continue;
        }
        const std::int32_t before = log_.length();
        activePass();
        if (log_.length() != before) {
            hostSignal_.notify();
        }
        if (!Active.load()) {
            // Still inside the active window: the host waits for the next Idle. A break does
            // not outlive the session.
            endBreaks();
            handOverForwarded();
        }
    }
    StopRequest.store(false);
    finished_.store(true);
    std::lock_guard lock(quietMutex_);
    quiet_.notify_all();
}

void TSerial::postEvent(PortStateEvent::Kind kind, PortRole role, PortError error) {
    postEvent(PortStateEvent{kind, role, error, std::chrono::system_clock::now(), {}});
}

void TSerial::portGone(PortRole role, PortError error) {
    if (error.kind == PortErrorKind::None) {
        error = {PortErrorKind::DeviceGone, 0};
    }
    const std::size_t i = index(role);
    undelivered_[i].fetch_add(toPort_[i].size());
    toPort_[i].clear();
    // A lost port's break ends with it: a port that comes back starts with its line free.
    breakEnds_[i] = std::chrono::steady_clock::time_point::max();
    breaking_[i].store(false);
    handle(role).reset();
    lost_[i].store(true);
    // The log's events are those of the monitored port, whose traffic it is; a thru port's loss
    // shows only as bytes that went nowhere.
    if (role == PortRole::Monitored) {
        log_.noteEvent(PortEvent::Lost);
    }
    nextReopen_[i] = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietWaitMs);
    reopenFailureTold_[i] = {};
    postEvent(PortStateEvent::Lost, role, error);
}

void TSerial::noteLineReports(PortRole role, SerialPort &port, std::int32_t firstEntry,
                              std::int32_t passEntry) {
    lineReports_.clear();
    port.takeLineReports(lineReports_);
    if (lineReports_.empty()) {
        return;
    }
    for (const LineReport &report : lineReports_) {
        // Placed in this pass's read; otherwise (read earlier, not logged, or not placed by the
        // port) where this pass began: the change was there before the pass's reads ended, and
        // bytes the other port brought in the same pass may well have come after it.
        const bool onEntry = report.offset >= 0 && firstEntry >= 0;
        log_.noteLineEvent(report.kind, role, onEntry ? firstEntry + report.offset : passEntry);
    }
    // A window's line-state strip must change without waiting for bytes.
    hostSignal_.notify();
}

void TSerial::noteOutputs(PortRole role, SerialPort &port) {
    LineSettings settings;
    if (!port.getLineSettings(settings)) {
        return; // not known: nothing is claimed
    }
    const bool dtr = (settings.flags & lineflag::kDtrControlMask) != 0;
    const bool rts = (settings.flags & lineflag::kRtsControlMask) != 0;
    log_.noteLineEvent(dtr ? LineEventKind::DtrOn : LineEventKind::DtrOff, role);
    log_.noteLineEvent(rts ? LineEventKind::RtsOn : LineEventKind::RtsOff, role);
}

void TSerial::startReopen(PortRole role) {
    const std::size_t i = index(role);
    if (!reopen_[i] || reopening_[i].running()) {
        return;
    }
    reopenAttempts_.fetch_add(1);
    if (reopening_[i].start(reopen_[i])) {
        reopenRunning_[i].store(true);
    }
}

void TSerial::takeReopened(PortRole role) {
    const std::size_t i = index(role);
    if (!reopening_[i].running()) {
        return;
    }
    ReopenAttempt::Outcome outcome = reopening_[i].take();
    if (!outcome.finished) {
        return;
    }
    reopenRunning_[i].store(false);
    // The next attempt is an interval after this one ended, however long it took.
    nextReopen_[i] = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietWaitMs);
    if (!reconnect_.load()) {
        return; // no longer wanted: a port opened meanwhile is closed again
    }
    if (outcome.port == nullptr) {
        // Told when it first appears and when it changes: the same reason twice a second would
        // bury everything else the host shows.
        if (outcome.error.failed() && outcome.error != reopenFailureTold_[i]) {
            reopenFailureTold_[i] = outcome.error;
            postEvent(PortStateEvent::StillLost, role, outcome.error);
        }
        return;
    }
    handle(role) = std::move(outcome.port);
    lost_[i].store(false);
    if (role == PortRole::Monitored) {
        log_.noteEvent(PortEvent::Reconnected);
    }
    postEvent(PortStateEvent::Reconnected, role, {});
}

void TSerial::forward(PortRole role) {
    const std::size_t i = index(role);
    SerialPort *port = handle(role).get();
    ForwardBuffer &buffer = toPort_[i];
    while (port != nullptr && !buffer.empty()) {
        const auto run = buffer.front();
        int written = 0;
        if (!port->writeAvailable(run.data(), static_cast<int>(run.size()), written)) {
            // The bytes cannot go out: they are counted, not retried for ever. Whether the
            // port is gone is for its read side to tell (a hung-up port polls readable and its
            // read fails), so one failed write on a live port does not end its use.
            undelivered_[i].fetch_add(buffer.size());
            buffer.clear();
            return;
        }
        buffer.pop(static_cast<std::size_t>(std::max(written, 0)));
        if (static_cast<std::size_t>(written) < run.size()) {
            return; // full: the rest goes when the waiter says there is room
        }
    }
}

void TSerial::handOverForwarded() {
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::milliseconds(kCloseHandOverMs);
    for (;;) {
        for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
            forward(role);
        }
        // A port still has bytes to take and is taking them: wait for its room, but no longer
        // than until it counts as stopped or the hand-over's time is up.
        const auto now = Clock::now();
        int waitMs = -1;
        for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
            const ForwardBuffer &buffer = toPort_[index(role)];
            if (handle(role) == nullptr || buffer.empty() ||
                buffer.stalledFor(kForwardStall, now)) {
                continue;
            }
            const auto until = std::min(buffer.stallsAt(kForwardStall), limit);
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
            waitMs = std::max(waitMs, static_cast<int>(std::max<std::int64_t>(left, 0)));
        }
        if (waitMs < 0 || now >= limit) {
            return; // all gone, or what is left stays: detachPorts counts it
        }
        waiter_.wait(PortHandle.get(), {false, !toPort_[index(PortRole::Monitored)].empty()},
                     ThruHandle.get(), {false, !toPort_[index(PortRole::Thru)].empty()},
                     waitMs + 1);
    }
}

int TSerial::roomFor(PortRole role) const {
    // Without the port (none, or lost) its bytes are not kept: there is always room.
    if (handle(role) == nullptr) {
        return kChunkBytes;
    }
    const ForwardBuffer &buffer = toPort_[index(role)];
    if (buffer.size() >= kForwardGateBytes &&
        !buffer.stalledFor(kForwardStall, std::chrono::steady_clock::now())) {
        return 0; // the port is taking what waits: its source waits in turn
    }
    return static_cast<int>(std::min<std::size_t>(buffer.room(), kChunkBytes));
}

int TSerial::gateWaitMs(int waitMs) const {
    const auto now = std::chrono::steady_clock::now();
    for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
        const ForwardBuffer &buffer = toPort_[index(role)];
        // Only a closed gate counts: a full buffer of a stopped port waits for room as ever.
        if (handle(role) == nullptr || buffer.size() < kForwardGateBytes ||
            buffer.stalledFor(kForwardStall, now)) {
            continue;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(buffer.stallsAt(kForwardStall) - now);
        waitMs = std::min(waitMs, static_cast<int>(std::max<std::int64_t>(left.count(), 0)) + 1);
    }
    return waitMs;
}

bool TSerial::activePass() {
    constexpr std::size_t kPort = 0;
    constexpr std::size_t kThru = 1;
    // Active was read set (sequentially consistent, hence acquire): the handles are final until
    // this thread changes them (a loss, a reopen).
    if (!attached_[kPort]) {
        return false;
    }

    // A lost port: an attempt that has ended is taken (its end woke this pass), and a new one
    // started once its interval has passed. Attempts run beside the loop, which goes on with
    // the other port meanwhile.
    for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
        const std::size_t i = index(role);
        if (!lost_[i].load()) {
            continue;
        }
        takeReopened(role);
        if (lost_[i].load() && reconnect_.load() &&
            std::chrono::steady_clock::now() >= nextReopen_[i]) {
            startReopen(role);
            nextReopen_[i] =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietWaitMs);
        }
    }

    SerialPort *port = PortHandle.get();
    SerialPort *thru = ThruHandle.get();

    PortWaiter::Ready ready;
    // A send that has not begun does not wait, but still looks at what the ports have; one in
    // progress waits for room, for its time-out, or to see the device's queue drain.
    const bool sendWaiting = SendLen.load(std::memory_order_acquire) != 0;
    const bool sendStarts =
        sendWaiting && !sending() && (port == nullptr || toPort_[kPort].empty());
    int waitMs = kQuietWaitMs;
    if (sendStarts) {
        waitMs = 0;
    } else if (sending()) {
        const int forSend = sendWaitMs();
        waitMs = forSend < 0 ? waitMs : std::min(waitMs, forSend);
    }
    if (!sending() && answers_ != nullptr) {
        // An answer due ends the wait (answer_source.h): it goes out in this pass.
        const int forAnswer = answerWaitMs(std::chrono::steady_clock::now());
        waitMs = forAnswer < 0 ? waitMs : std::min(waitMs, forAnswer);
    }
    waitMs = gateWaitMs(waitMs);
    if (const int forBreak = breakWaitMs(); forBreak >= 0) {
        waitMs = std::min(waitMs, forBreak);
    }
    {
        // A port is watched for input only while its bytes have somewhere to go: a far side
        // that holds us off holds the near side off in turn, through its own flow control.
        const bool portOutput = sending() ? send_.handed < send_.count : !toPort_[kPort].empty();
        const PortWaiter::Interest portWants{roomFor(PortRole::Thru) > 0, portOutput};
        const PortWaiter::Interest thruWants{roomFor(PortRole::Monitored) > 0,
                                             !toPort_[kThru].empty()};
        ready = waiter_.wait(port, portWants, thru, thruWants, waitMs);
        if (!Active.load()) {
            // Woken because the host is closing: leave the ports alone from here on.
            return false;
        }
    }
    // After the wait: bytes that arrived after the host gave new rules are matched by them.
    takeNewAnswers();

    bool moved = false;
    std::uint8_t chunk[kChunkBytes];
    // Where each port's bytes of this pass begin in the log, for the line errors that name them.
    std::int32_t portFirst = -1;
    std::int32_t thruFirst = -1;
    const std::int32_t passEntry = log_.length() / 2;

    if (port != nullptr && ready.first) {
        int got = 0;
        // A hung-up port is read even without room, so that its failure is seen.
        if (!port->readAvailable(chunk, std::max(roomFor(PortRole::Thru), 1), got)) {
            portGone(PortRole::Monitored, port->lastError());
            port = nullptr;
        } else if (got > 0) {
            moved = true;
            portFirst = log_.length() / 2;
            log_.append(LogIn, chunk, got);
            if (thru != nullptr || lost_[kThru].load()) {
                const std::size_t n = static_cast<std::size_t>(got);
                undelivered_[kThru].fetch_add(
                    n - (thru != nullptr ? toPort_[kThru].push({chunk, n}) : 0));
                forward(PortRole::Thru);
            }
            if (answers_ != nullptr) {
                // Right after the read and its forwarding, which need not wait for the rules:
                // an answer due at once goes out in step 3 of this pass.
                const bool logged = log_.length() / 2 > portFirst;
                answers_->received({chunk, static_cast<std::size_t>(got)}, logged ? portFirst : -1,
                                   std::chrono::steady_clock::now());
            }
        }
    }

    if (thru != nullptr && ready.second) {
        // A lost monitored port: what the host sends is read anyway (it must not be held off for
        // ever), but it goes nowhere and is not logged as sent.
        int got = 0;
        if (!thru->readAvailable(chunk, std::max(roomFor(PortRole::Monitored), 1), got)) {
            portGone(PortRole::Thru, thru->lastError());
            thru = nullptr;
        } else if (got > 0) {
            moved = true;
            const std::size_t n = static_cast<std::size_t>(got);
            if (port != nullptr) {
                thruFirst = log_.length() / 2;
                log_.append(LogOut, chunk, got);
                undelivered_[kPort].fetch_add(n - toPort_[kPort].push({chunk, n}));
                if (!sending()) {
                    forward(PortRole::Monitored);
                }
            } else {
                undelivered_[kPort].fetch_add(n);
            }
        }
    }

    // What the lines did: after the reads, so a damaged byte's entry is known.
    if (port != nullptr) {
        noteLineReports(PortRole::Monitored, *port, portFirst, passEntry);
        mirrorInputs(PortRole::Monitored, thru);
    }
    if (thru != nullptr) {
        noteLineReports(PortRole::Thru, *thru, thruFirst, passEntry);
        mirrorInputs(PortRole::Thru, port);
    }

    // The user's line controls, and the end of a break whose time is up.
    lineControlStep();

    // A settings change the program made on a virtual thru port is read alone, ahead of the
    // bytes it wrote after it: the device takes it before those are read and forwarded.
    if (thru != nullptr) {
        followRequestedSettings(port, thru);
    }

    // Read again: a send posted while the pass waited goes now; so does an answer due.
    if (SendLen.load(std::memory_order_acquire) != 0 || sending() ||
        (answers_ != nullptr && answerWaitMs(std::chrono::steady_clock::now()) == 0)) {
        const std::int32_t before = log_.length();
        sendStep(port);
        moved = moved || log_.length() != before || sendQueueFree();
    }

    if (!sending() && (ready.firstWritable || !toPort_[kPort].empty())) {
        forward(PortRole::Monitored);
    }
    if (ready.secondWritable || !toPort_[kThru].empty()) {
        forward(PortRole::Thru);
    }

    if (log_.size() - log_.length() < kGrowthMargin) {
        log_.grow();
    }
    return moved;
}

} // namespace vexlor
