#pragma once
// LogFinder: runs the find bar's searches on a thread of their own, so that a search through a
// log of gigabytes never holds up the window, and counts the matches when that is cheap.
//
// One search at a time. start() takes a snapshot of the log (a LogView: the storage never moves
// and the bytes below its length never change, so the worker reads it without a lock while
// capture appends) and runs searchLog from the current match. When it finds one, the worker goes
// on to count the matches before it and after it ("match k of n"), but only for as long as
// countBudget allows: a count that would take longer is dropped and the result says so.
//
// The result comes back on the thread that owns the LogFinder (the user-interface thread),
// through OnFinished, from its event loop. A newer start() or stop() supersedes the search
// running: its result is never delivered. stop() returns only once the worker has let go of the
// snapshot, so after it the log may be replaced or freed; the worker looks at the cancel flag
// every few megabytes, so that wait is short.

#include "capture/capture_log.h"
#include "capture/log_search.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace vexlor {

struct FindOutcome {
    SearchResult result;      // Found or NotFound (a cancelled search reports nothing)
    std::int32_t length = 0;  // entries of the match: the pattern's bytes
    std::int64_t ordinal = 0; // the match's place among all matches, from 1; 0: not counted
    std::int64_t total = -1;  // matches in the snapshot; -1: not counted
};

class LogFinder : public QObject {
public:
    explicit LogFinder(QObject *parent = nullptr);
    ~LogFinder() override; // stops

    void start(LogView log, SearchPattern pattern, std::int32_t current, SearchStep step);
    void stop();
    bool busy() const { return busy_; } // a search started and its result not yet delivered

    // How long a count may take before it is given up (default 250 ms).
    void setCountBudget(std::chrono::milliseconds budget) { countBudget_ = budget; }

    std::function<void(const FindOutcome &)> OnFinished;

private:
    void deliver(std::uint64_t generation, const FindOutcome &outcome);

    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::uint64_t generation_ = 0; // of the search whose result is awaited
    bool busy_ = false;
    std::chrono::milliseconds countBudget_{250};
};

} // namespace vexlor
