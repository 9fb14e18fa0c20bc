#pragma once
// UsagePanel: the status bar's log usage ("N of M byte used", or that the log is full) and the
// notices about the log's limits, for one monitor window.
//
// Under a stream the count changes at every tick: faster than anyone reads it, and each new text
// costs the status bar a layout pass and a repaint. A change after a pause (the tick slept, or
// nothing was shown for kPaceMs) shows at once; after that the panel changes at most every
// kPaceMs, and the count held back shows at the first tick after that time or when the log
// stands still (showNow), so the panel never stays behind the log. The panel keeps no timer of
// its own: the tick runs while the log grows, and a timer here would wake the thread between
// two ticks for a text the next tick shows anyway.
//
// Notices, each told once: a largest log smaller than usual and a times table smaller than the
// log (once per window, in the sentences the command-line tool prints at its start), and a full
// log (once per capture: newCapture() after Clear tells it again).

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace vexlor {

class CaptureLog;

namespace forms {
class TStatusBar;
}

class UsagePanel final : public QObject {
public:
    using Notice = std::function<void(const std::string &)>;
    // Writes panel of statusBar for log, and tells notices through notice. All three outlive us.
    UsagePanel(forms::TStatusBar &statusBar, int panel, const CaptureLog &log, Notice notice,
               QObject *parent);

    // The tick: shows the log's usage now, or at a later tick once the pace allows.
    void update();
    // The log stands still: a count held back shows now, and the next change, after this
    // pause, shows at once.
    void showNow();
    // A new capture in the same log (Clear): a full log is told again.
    void newCapture() { fullTold_ = false; }

    static constexpr qint64 kPaceMs = 250;
    // The panel's tooltip: the captured bytes (as the close prompt counts them) beside the
    // log's use the panel shows.
    static QString capturedTip(std::int32_t logBytes, std::int32_t logSize);

private:
    forms::TStatusBar &statusBar_;
    int panel_;
    const CaptureLog &log_;
    Notice notice_;
    // What the panel shows, so that an idle tick only compares numbers.
    std::int32_t lenShown_ = -1; // -1: nothing written yet
    std::int32_t sizeShown_ = -1;
    bool fullShown_ = false;
    bool reducedTold_ = false;
    bool stampsTold_ = false;
    bool fullTold_ = false;
    QElapsedTimer shownAt_; // since the panel was last written
};

} // namespace vexlor
