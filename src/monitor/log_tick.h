#pragma once
// LogTick: when a monitor window refreshes what it shows of its capture.
//
// The tick is the window's main loop: each run() asks the window to do one refresh (follow the
// log, take port events, hand sends on, show usage) and then decides when the next one comes.
// While the log grows the tick keeps its cadence: the time the refresh took plus 2 ms, and never
// sooner than the window's pace (paceMs: about 28 refreshes a second, 5 for a stream
// faster than anyone reads, so that a stream costs at most that many redraws however often its
// bytes come; never sooner than a frame of the screen).
// The first growth after the log stood still shows at once: the signal wakes the tick with a
// refresh, and the pace counts from there. A refresh that found the log as it was, or a window
// that cannot be seen (hidden, minimised), puts the tick to sleep: the Timer stops and the
// capture thread's HostSignal (watched by a socket notifier) wakes it, with a refresh at once.
// wake() starts it again too: every command of the window and the window coming back into view.
//
// Going to sleep drains the signal first and then asks the window once more whether anything
// is left to show (caughtUp): growth, a send's end or a port event after the drain raises the
// signal again, so nothing is missed. A window out of view sleeps without watching, except while
// a send still has blocks to hand over: those follow the signal, unseen.
//
// Where the platform offers no descriptor to watch, the tick never sleeps.
//
// Everything here runs on the user-interface thread.

#include <QObject>

#include <cstdint>
#include <functional>

class QSocketNotifier;
class QTimer;

namespace vexlor {

class HostSignal;

class LogTick final : public QObject {
public:
    // What a tick works on: its window.
    class Client {
    public:
        // One refresh. Returns true when the log had grown since the last one.
        virtual bool refresh() = 0;
        // Hands the capture thread the next block of the sends waiting if its queue is free;
        // true while bytes still wait.
        virtual bool handOverSends() = 0;
        // True when the log shown is the whole log and no port event waits.
        virtual bool caughtUp() const = 0;
        virtual bool outOfView() const = 0;
        // The log stands still: what the window held back for the sake of pace shows now.
        virtual void stoodStill() = 0;
        // The least time between two refreshes while the log grows, in milliseconds.
        virtual int paceMs() const = 0;

    protected:
        ~Client() = default;
    };

    // client and signal outlive the tick. The Timer starts at once.
    LogTick(Client &client, HostSignal &signal);
    ~LogTick() override;
    LogTick(const LogTick &) = delete;
    LogTick &operator=(const LogTick &) = delete;

    // One tick now (what the Timer does). A tick that runs inside another does nothing.
    void run();
    // Starts the Timer again after the tick went to sleep.
    void wake();
    // For good: no Timer, no watching; wake() does nothing afterwards. run() still refreshes,
    // but schedules nothing.
    void halt();

    // The window follows its capture: the Timer runs, or it sleeps until the log grows.
    bool watching() const;
    // The Timer runs (the tick is not asleep).
    bool running() const;
    // Milliseconds between two ticks of the Timer.
    int interval() const;

    // Replaces the millisecond clock a tick measures itself with (tests).
    void setClock(std::function<std::uint32_t()> clock);

private:
    void signalled();
    void sleepIfStill();

    Client &client_;
    HostSignal &signal_;
    std::function<std::uint32_t()> clock_;
    QTimer *timer_;
    QSocketNotifier *watch_ = nullptr; // on the signal's descriptor; null: none to watch
    bool busy_ = false;
    bool halted_ = false;
};

} // namespace vexlor
