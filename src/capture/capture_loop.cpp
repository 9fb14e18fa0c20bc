// The capture loop of TSerial: the thread's body and one active pass.

#include "capture/serial.h"

#include "serialport/serial_port.h"

#include <algorithm>
#include <chrono>

namespace vexlor {

// How the capture loop works
//
// Every pass begins with the idle window: Idle is set, the thread yields and sleeps 1 ms (naps
// up to kInactiveNapMs while inactive, ended early by wake()), Idle is cleared. The host uses that
// window to learn that the loop is quiescent (it clears Active, then waits until it sees Idle), so
// nothing outside it may touch a port or the log on an inactive pass.
//
// An active pass does not block in the monitored port's read any more: it first waits, through
// the PortWaiter, until either port has input, a wake-up arrives (a published send queue, a
// cleared Active) or kQuietWaitMs pass. Then, in this order,
//   1. the monitored port, if it has input: one read of up to 16 bytes under the port's
//      time-outs, each byte logged as LogIn, then the same chunk written to the thru port;
//   2. the thru port, if it has input: one read, each byte logged as LogOut, then written to the
//      monitored port;
//   3. the send queue, if published: one write to the monitored port, the bytes written logged as
//      LogOut, and the queue handed back (SendLen 0) whatever the write did;
//   4. growth when fewer than 256 bytes are left.
// So the order of entries within a pass stays: monitored bytes, thru bytes, send bytes.
//
// The log never moves (ReservedMemory): growth commits 64000 more bytes behind the ones in use, so
// a reader's view stays valid without a lock. When the largest size is reached or the system
// refuses memory, appends stop, but the bytes are still forwarded between the ports and the send
// queue is still written: the log is a record of the traffic, and the traffic must not stop
// because the record is full.

namespace {

constexpr int kChunkBytes = 16;

// An active pass without traffic ends after this long (ms), as a read of 16 bytes under the
// session's time-outs (100 + 16 * 20 ms) would have.
constexpr int kQuietWaitMs = 420;

// Longest nap of an inactive loop (ms); wake() ends it early.
constexpr int kInactiveNapMs = 50;

// Log bytes that must stay free after a pass (the last step of a pass).
constexpr std::int32_t kGrowthMargin = 256;

} // namespace

void TSerial::Execute() {
    bool moved = false;
    bool inactive = false;
    while (!StopRequest.load()) {
        Idle.store(true);
        std::this_thread::yield();
        if (inactive) {
            // Nothing to do until the host sets Active or StopRequest, and both wake us: napping
            // here instead of 1 ms keeps an inactive window's thread near zero processor time.
            // Idle is set throughout, so a host waiting for quiescence sees it at once.
            waiter_.wait(nullptr, nullptr, kInactiveNapMs);
        } else if (!moved) {
            // After a pass that moved bytes the sleep only costs throughput: more input is most
            // likely waiting already. The idle window stays (Idle set around a yield); the host
            // sees it on the first pass after it has cleared Active, which moves nothing.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Idle.store(false);
        moved = false;
        if (StopRequest.load()) {
            break;
        }
        inactive = !Active.load();
        if (inactive) {
            continue;
        }
        const std::int32_t before = log_.length();
        moved = activePass();
        if (log_.length() != before) {
            logGrowth_.notify();
        }
    }
    StopRequest.store(false);
    finished_.store(true);
}

bool TSerial::activePass() {
    // Active was read set (sequentially consistent, hence acquire): the handles are final.
    SerialPort *port = PortHandle.get();
    SerialPort *thru = ThruHandle.get();
    if (port == nullptr) {
        return false;
    }

    PortWaiter::Ready ready;
    if (SendLen.load(std::memory_order_acquire) == 0) {
        ready = waiter_.wait(port, thru, kQuietWaitMs);
        if (!Active.load()) {
            // Woken because the host is closing: leave the ports alone from here on.
            return false;
        }
    }

    bool moved = false;
    std::uint8_t chunk[kChunkBytes];

    if (ready.first || port->hasInput()) {
        int got = 0;
        if (!port->read(chunk, kChunkBytes, got)) {
            got = 0;
        }
        got = std::clamp(got, 0, kChunkBytes);
        if (got > 0) {
            moved = true;
            log_.append(LogIn, chunk, got);
            if (thru != nullptr) {
                int written = 0;
                thru->write(chunk, got, written);
            }
        }
    }

    if (thru != nullptr && (ready.second || thru->hasInput())) {
        int got = 0;
        if (!thru->read(chunk, kChunkBytes, got)) {
            got = 0;
        }
        got = std::clamp(got, 0, kChunkBytes);
        if (got > 0) {
            moved = true;
            log_.append(LogOut, chunk, got);
            int written = 0;
            port->write(chunk, got, written);
        }
    }

    std::int32_t queued = SendLen.load(std::memory_order_acquire);
    if (queued > 0) {
        int count = std::min<int>(queued, static_cast<int>(sizeof SendData));
        int written = 0;
        if (port->write(SendData, count, written) && written > 0) {
            log_.append(LogOut, SendData, std::min(written, count));
        }
        moved = true;
        // Done with SendData: the producer may fill it again.
        SendLen.store(0, std::memory_order_release);
    }

    if (log_.size() - log_.length() < kGrowthMargin) {
        log_.grow();
    }
    return moved;
}

} // namespace vexlor
