#include "monitor/log_tick.h"

#include "capture/host_signal.h"
#include "forms/application.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace vexlor {

LogTick::LogTick(Client &client, HostSignal &signal)
    : client_(client)
    , signal_(signal)
    , clock_(forms::tickCount)
    , timer_(new QTimer(this)) {
    timer_->setInterval(100);
    timer_->setSingleShot(false);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { run(); });
    const int fd = signal_.descriptor();
    if (fd >= 0) {
        watch_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        watch_->setEnabled(false); // the Timer runs
        connect(watch_, &QSocketNotifier::activated, this, [this] { signalled(); });
    }
    timer_->start();
}

LogTick::~LogTick() = default;

void LogTick::setClock(std::function<std::uint32_t()> clock) {
    clock_ = std::move(clock);
}

void LogTick::run() {
    if (busy_) {
        return;
    }
    busy_ = true;
    const std::uint32_t started = clock_();
    const bool grew = client_.refresh();
    if (!halted_) {
        // Unsigned difference: a wrap of the counter between the two readings does no harm.
        // The interval is set only when it changes, since setting it restarts the timer.
        const std::uint32_t elapsed = clock_() - started;
        int interval = static_cast<int>(std::min<std::uint32_t>(elapsed, 60000u)) + 2;
        if (grew) {
            // While the log grows, each tick is a wake-up of this thread and, following, a redraw
            // (one every 2 ms per window under a stream): the window's pace bounds them both.
            interval = std::max(interval, client_.paceMs());
        }
        if (timer_->interval() != interval) {
            timer_->setInterval(interval);
        }
        if (!grew || client_.outOfView()) {
            sleepIfStill();
        }
    }
    busy_ = false;
}

void LogTick::wake() {
    if (halted_ || timer_->isActive()) {
        return;
    }
    if (watch_ != nullptr) {
        watch_->setEnabled(false);
    }
    timer_->start();
}

void LogTick::halt() {
    halted_ = true;
    timer_->stop();
    if (watch_ != nullptr) {
        watch_->setEnabled(false);
    }
}

bool LogTick::watching() const {
    return timer_->isActive() || (watch_ != nullptr && watch_->isEnabled());
}

bool LogTick::running() const {
    return timer_->isActive();
}

int LogTick::interval() const {
    return timer_->interval();
}

void LogTick::signalled() {
    watch_->setEnabled(false);
    if (halted_) {
        return;
    }
    if (client_.outOfView()) {
        // Nothing to show (shown again, the window wakes the tick itself), but a send goes on
        // while nobody looks: its next block follows the thread's signal.
        signal_.drain();
        watch_->setEnabled(client_.handOverSends());
        return;
    }
    // The first bytes show now, not a tick interval later; the Timer then keeps the cadence.
    timer_->start();
    run();
}

void LogTick::sleepIfStill() {
    if (watch_ == nullptr) {
        return;
    }
    if (client_.outOfView()) {
        // Nothing can be seen: no tick and no growth wake-ups until the window shows again,
        // unless a send still has blocks to hand over.
        timer_->stop();
        watch_->setEnabled(client_.handOverSends());
        return;
    }
    // Drain, then look again: growth, a send's end or a port event after the drain raises the
    // signal; growth before it shows in what caughtUp reads, and a queue freed before it takes
    // the next block now (whose end raises the signal in turn).
    signal_.drain();
    client_.handOverSends();
    if (!client_.caughtUp()) {
        return;
    }
    timer_->stop();
    watch_->setEnabled(true);
    // The log stands still: a count held back by the pace shows now, and the next growth, after
    // this pause, shows at once.
    client_.stoodStill();
}

} // namespace vexlor
