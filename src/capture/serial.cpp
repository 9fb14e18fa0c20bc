// TSerial's host side: construction, the hand-over of ports, the send queue and the stop.

#include "capture/serial.h"

#include "serialport/serial_port.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vexlor {

TSerial::TSerial()
    : TSerial(kMaxLogSize) {}

TSerial::TSerial(std::int32_t maxLogSize)
    : log_(maxLogSize) {
    // Everything is in place before the thread exists, so the thread's start-up can overwrite
    // nothing the host stores after the constructor returns.
    startThread();
}

void TSerial::startThread() {
    try {
        thread_ = std::thread([this] { Execute(); });
        startError_.clear();
    } catch (const std::system_error &e) {
        // A value, not an abort: the host tells the user. With no loop to wait for, every wait
        // for one (detach, stop) ends at once.
        startError_ = e.code();
        finished_.store(true);
    }
}

bool TSerial::start() {
    if (started() || StopRequest.load()) {
        return started();
    }
    // No thread has run: nothing but the host has touched the flags, the log or the queue.
    finished_.store(false);
    startThread();
    return started();
}

TSerial::~TSerial() {
    if (thread_.joinable()) {
        StopRequest.store(true);
        wake();
        thread_.join();
    }
    abandonReopens();
}

void TSerial::abandonReopens() {
    for (std::size_t i = 0; i < reopening_.size(); ++i) {
        reopening_[i].abandon();
        reopenRunning_[i].store(false);
    }
}

void TSerial::wake() {
    waiter_.wake();
}

void TSerial::attachPorts(std::unique_ptr<SerialPort> port, std::unique_ptr<SerialPort> thru,
                          PortReopener reopenPort, PortReopener reopenThru) {
    // Not active: the loop is quiescent and the handles, buffers and reopeners are ours.
    attached_ = {port != nullptr, thru != nullptr};
    PortHandle = std::move(port);
    ThruHandle = std::move(thru);
    reopen_ = {std::move(reopenPort), std::move(reopenThru)};
    for (auto &buffer : toPort_) {
        buffer.clear();
    }
    send_ = {};
    answerBytes_.clear();
    answerHanded_ = 0;
    // A handoff that was dropped with the old session told no end of its send.
    hostSendOpen_.store(false);
    for (auto &lost : lost_) {
        lost.store(false);
    }
    mirrorTold_ = {false, false};
    // Controls posted while no session was active are not carried out later behind the user.
    {
        std::lock_guard lock(lineMutex_);
        lineCommands_.clear();
        lineCommandsWaiting_.store(false, std::memory_order_relaxed);
    }
    breakEnds_.fill(std::chrono::steady_clock::time_point::max());
    for (auto &breaking : breaking_) {
        breaking.store(false);
    }
    // The loop is quiescent, so the log's writer is us until Active is set: the capture starts
    // its clock here (or goes on with the one it has) and the log notes the open.
    if (attached_[0]) {
        log_.noteEvent(PortEvent::Opened);
    }
    // With mirroring on, a port that cannot take the other's lines is told at the open, not at
    // the first pass (which may be a quiet wait later).
    mirrorInputs(PortRole::Thru, PortHandle.get(), false);
    mirrorInputs(PortRole::Monitored, ThruHandle.get(), false);
    // Our outputs as the open set them: the first line events of each port.
    if (PortHandle) {
        noteOutputs(PortRole::Monitored, *PortHandle);
    }
    if (ThruHandle) {
        noteOutputs(PortRole::Thru, *ThruHandle);
    }
    // Publishes both handles to the loop, then ends its inactive nap.
    Active.store(true);
    wake();
}

TSerial::Ports TSerial::detachPorts() {
    Active.store(false);
    hostWaits_.store(true);
    wake();
    // Seeing Idle after the clear of Active makes the loop quiescent. A loop that has ended
    // touches nothing either, and would never set Idle again. The loop sets Idle, then looks at
    // hostWaits_; we set hostWaits_, then look at Idle (all sequentially consistent): one of us
    // sees the other, and the loop's signal is given under the mutex, so it cannot fall between
    // our look and our sleep.
    {
        std::unique_lock lock(quietMutex_);
        quiet_.wait(lock, [this] { return Idle.load() || finished(); });
    }
    hostWaits_.store(false);
    // What the ports did not take at the close went nowhere: counted, so the session says so.
    for (std::size_t i = 0; i < toPort_.size(); ++i) {
        undelivered_[i].fetch_add(toPort_[i].size());
        toPort_[i].clear();
    }
    // Quiescent: the log is ours to write.
    if (attached_[0]) {
        log_.noteEvent(PortEvent::Closed);
    }
    attached_ = {false, false};
    // An attempt under way is left to end on its own: closing never waits for a device or a
    // host that does not answer.
    abandonReopens();
    reopen_ = {};
    // A block still queued goes nowhere: nothing queued before the session ended may go out
    // after it is active again.
    SendLen.store(0, std::memory_order_release);
    for (auto &lost : lost_) {
        lost.store(false);
    }
    return Ports{std::move(PortHandle), std::move(ThruHandle)};
}

std::size_t TSerial::postSend(std::span<const std::uint8_t> bytes) {
    // The caller saw the queue free (acquire), so the loop is done with SendData.
    const std::size_t block = std::min<std::size_t>(bytes.size(), kSendQueueSize);
    std::memcpy(SendData, bytes.data(), block);
    // Publishes the block: the loop reads SendData only after it has seen this store.
    SendLen.store(static_cast<std::int32_t>(block), std::memory_order_release);
    wake();
    return block;
}

void TSerial::setAnswers(std::shared_ptr<AnswerSource> answers) {
    {
        std::lock_guard lock(answersMutex_);
        newAnswers_ = std::move(answers);
    }
    answersChanged_.store(true, std::memory_order_release);
    wake();
}

std::span<const std::uint8_t> TSerial::queuedSend() const {
    const std::int32_t queued = SendLen.load(std::memory_order_acquire);
    return {SendData, static_cast<std::size_t>(std::clamp(queued, 0, kSendQueueSize))};
}

std::vector<PortStateEvent> TSerial::takePortEvents() {
    std::lock_guard lock(eventsMutex_);
    eventsWaiting_.store(false, std::memory_order_relaxed);
    return std::exchange(events_, {});
}

void TSerial::postEvent(PortStateEvent event) {
    {
        std::lock_guard lock(eventsMutex_);
        events_.push_back(std::move(event));
        eventsWaiting_.store(true, std::memory_order_release);
    }
    // A window whose tick sleeps while the log stands still must still learn of a lost or
    // returned port.
    hostSignal_.notify();
}

void TSerial::stop() {
    if (Active.load()) {
        detachPorts();
    }
    // The loop is quiescent or inactive: it sees the request within one wake-up and leaves. A
    // thread the system refused is not tried again after this.
    StopRequest.store(true);
    if (thread_.joinable()) {
        wake();
        thread_.join();
    }
}

} // namespace vexlor
