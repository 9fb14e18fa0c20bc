// The send queue's way out: step 3 of an active pass (capture_loop.cpp).
//
// A send is the user's block of up to kSendQueueSize bytes. It goes out under the port's write
// time-outs (writeTotalConstant + count * writeTotalMultiplier ms, no limit when both are 0), and
// the log holds as sent only what actually left the port, as a timed write would report it.
//
// Where the port's forwarding pair never waits, the send takes as many passes as it needs, so a
// device that holds the port off (flow control) never stalls the other steps of the loop: input
// on both ports is read, logged and forwarded meanwhile. Each pass
//   - hands the port what it takes now of the bytes not yet handed;
//   - asks the port how much of what it took is still waiting to be transmitted. The device's
//     queue is first in, first out, so every byte of the send handed beyond that count has left
//     (bytes queued before the send only delay it); those are logged now, in order;
//   - ends the send when all its bytes have left, or when the time-out has passed: what is still
//     queued for the device is then discarded, as the timed write discards it, and not logged.
// While a send is in progress, bytes from the thru port for the monitored port wait in its
// forwarding buffer, so nothing is mixed into the block and the count above stays the send's.
// A send starts only when that buffer is empty, so it goes after what was forwarded before it.
//
// Ports whose forwarding pair is the timed calls (forwardsWithoutWaiting() false) send with one
// timed write, and the bytes it reports written are logged.
//
// SendLen is cleared (release) only when the send has ended, and the host signal raised: the
// host's producer (send_handoff.h) hands over the next block then, and SendData stays the loop's
// until then.

#include "capture/serial.h"

#include "serialport/serial_port.h"

#include <algorithm>
#include <chrono>

namespace vexlor {

namespace {

// While the whole send has been handed over but has not all left, nothing wakes the wait when
// the device's queue drains: the pass then looks again after this long (ms).
constexpr int kDrainLookMs = 2;

} // namespace

void TSerial::endSend() {
    if (send_.answer) {
        // The answer's own bytes: the host's queue was never involved.
        answerHanded_ += static_cast<std::size_t>(send_.count);
        if (answerHanded_ >= answerBytes_.size()) {
            answerBytes_.clear();
            answerHanded_ = 0;
            answersSent_.fetch_add(1, std::memory_order_relaxed);
        }
        send_ = {};
        hostSignal_.notify();
        return;
    }
    send_ = {};
    // Done with SendData: the producer may fill it again, and learns so from the signal (a send
    // that logged nothing, held off until its time-out, grows no log to wake it).
    SendLen.store(0, std::memory_order_release);
    hostSignal_.notify();
}

void TSerial::takeNewAnswers() {
    if (!answersChanged_.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    std::lock_guard lock(answersMutex_);
    answers_ = std::move(newAnswers_);
}

bool TSerial::answerReady(std::chrono::steady_clock::time_point now) {
    if (answerHanded_ < answerBytes_.size()) {
        return true; // the rest of a long answer goes before anything else
    }
    // A host send with blocks still to come is not cut into; its block waiting goes first.
    if (answers_ == nullptr || SendLen.load(std::memory_order_acquire) != 0 ||
        hostSendOpen_.load(std::memory_order_acquire)) {
        return false;
    }
    answerHanded_ = 0;
    return answers_->takeDue(now, answerBytes_) && !answerBytes_.empty();
}

int TSerial::answerWaitMs(std::chrono::steady_clock::time_point now) const {
    if (answerHanded_ < answerBytes_.size()) {
        return 0;
    }
    if (answers_ == nullptr || hostSendOpen_.load(std::memory_order_acquire)) {
        return -1;
    }
    const auto due = answers_->nextDue();
    if (due == std::chrono::steady_clock::time_point::max()) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

int TSerial::sendWaitMs() const {
    if (!send_.started) {
        return -1; // no limit of the send's
    }
    const auto now = std::chrono::steady_clock::now();
    int ms = send_.handed == send_.count ? kDrainLookMs : -1;
    if (send_.deadline != std::chrono::steady_clock::time_point::max()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(send_.deadline - now).count();
        const int untilDeadline = static_cast<int>(std::clamp<long long>(left, 0, 60000));
        ms = ms < 0 ? untilDeadline : std::min(ms, untilDeadline);
    }
    return ms;
}

void TSerial::sendStep(SerialPort *port) {
    if (!send_.started) {
        // What goes next: the rest of an answer going out, the host's block, an answer due.
        const std::int32_t queued = SendLen.load(std::memory_order_acquire);
        const bool answerRest = answerHanded_ < answerBytes_.size();
        if (!answerRest && queued > 0) {
            send_.answer = false;
            send_.data = SendData;
            send_.count = std::min<int>(queued, kSendQueueSize);
        } else if (answerReady(std::chrono::steady_clock::now())) {
            send_.answer = true;
            send_.data = answerBytes_.data() + answerHanded_;
            send_.count = static_cast<int>(
                std::min<std::size_t>(answerBytes_.size() - answerHanded_, kSendQueueSize));
        } else {
            return;
        }
    }
    if (port == nullptr) {
        // Gone before the send began, or while it went out: what left is logged already.
        if (!send_.started && !send_.answer) {
            refusedSends_.fetch_add(1);
        }
        if (send_.answer) {
            answerBytes_.clear(); // an answer to a device that is gone goes nowhere
            answerHanded_ = 0;
            send_ = {};
            return;
        }
        endSend();
        return;
    }
    const int count = send_.count;
    const std::uint8_t *data = send_.data;

    if (!port->forwardsWithoutWaiting()) {
        if (!toPort_[index(PortRole::Monitored)].empty()) {
            return; // it goes after what was forwarded before it
        }
        int written = 0;
        if (port->writeAvailable(data, count, written) && written > 0) {
            log_.append(LogOut, data, std::min(written, count));
        }
        endSend();
        return;
    }

    if (!send_.started) {
        if (!toPort_[index(PortRole::Monitored)].empty()) {
            return;
        }
        Timeouts timeouts;
        port->getTimeouts(timeouts);
        const std::uint64_t total =
            timeouts.writeTotalConstant +
            static_cast<std::uint64_t>(count) * timeouts.writeTotalMultiplier;
        send_.started = true;
        send_.deadline = total > 0
                             ? std::chrono::steady_clock::now() + std::chrono::milliseconds(total)
                             : std::chrono::steady_clock::time_point::max();
    }

    if (send_.handed < send_.count) {
        int took = 0;
        if (!port->writeAvailable(data + send_.handed, send_.count - send_.handed, took)) {
            // A failed write sends nothing more: what the device still holds of it is dropped.
            port->purge(kPurgeTxClear);
            endSend();
            return;
        }
        send_.handed += std::max(took, 0);
    }

    const int left = std::max(send_.handed - port->outputPending(), send_.logged);
    if (left > send_.logged) {
        log_.append(LogOut, data + send_.logged, left - send_.logged);
        send_.logged = left;
    }
    if (send_.logged == send_.count) {
        endSend();
        return;
    }
    if (std::chrono::steady_clock::now() >= send_.deadline) {
        // Held off past the time-out: the rest is not sent later behind the user's back.
        port->purge(kPurgeTxClear);
        endSend();
    }
}

} // namespace vexlor
