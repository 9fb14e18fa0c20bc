#include "monitor/log_finder.h"

#include <QMetaObject>

#include <algorithm>

namespace vexlor {

namespace {

// Entries counted between two looks at the clock: 16 MB of log, some milliseconds.
constexpr std::int32_t kCountStep = 1 << 23;

// Counts the matches starting in [from, to) step by step until the deadline; false when the
// deadline passed or the search was cancelled before the count was complete.
bool countUntil(LogView log, const SearchPattern &pattern, std::int32_t from, std::int32_t to,
                std::chrono::steady_clock::time_point deadline, const std::atomic<bool> &cancel,
                std::int64_t &count) {
    // Matches are counted where they start, so counts of adjacent ranges add up exactly.
    for (std::int32_t step = from; step < to; step += std::min(kCountStep, to - step)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        const MatchCount part =
            countMatches(log, pattern, step, step + std::min(kCountStep, to - step), &cancel);
        if (!part.complete) {
            return false;
        }
        count += part.count;
    }
    return true;
}

} // namespace

LogFinder::LogFinder(QObject *parent)
    : QObject(parent) {}

LogFinder::~LogFinder() {
    stop();
}

void LogFinder::start(LogView log, SearchPattern pattern, std::int32_t current, SearchStep step) {
    stop();
    busy_ = true;
    const std::uint64_t generation = ++generation_;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    worker_ = std::thread([this, log, pattern = std::move(pattern), current, step, generation,
                           cancel = cancel_, budget = countBudget_] {
        const auto deadline = std::chrono::steady_clock::now() + budget;
        FindOutcome outcome;
        outcome.length = static_cast<std::int32_t>(pattern.bytes.size());
        outcome.result = searchLog(log, pattern, current, step, cancel.get());
        if (outcome.result.status == SearchStatus::Cancelled) {
            return;
        }
        if (outcome.result.status == SearchStatus::Found) {
            // The count starts after the search, with what is left of the budget: on a log
            // where the search alone took that long, counting would take longer still.
            std::int64_t before = 0;
            std::int64_t after = 0;
            const std::int32_t at = outcome.result.entry;
            if (countUntil(log, pattern, 0, at, deadline, *cancel, before) &&
                countUntil(log, pattern, at, log.entries(), deadline, *cancel, after)) {
                outcome.ordinal = before + 1;
                outcome.total = before + after;
            }
        }
        if (cancel->load()) {
            return;
        }
        // Queued to this object's thread; dropped with the object should it go first, though
        // stop() in the destructor waits for this thread before then.
        QMetaObject::invokeMethod(
            this, [this, generation, outcome] { deliver(generation, outcome); },
            Qt::QueuedConnection);
    });
}

void LogFinder::stop() {
    ++generation_; // a result already on its way is dropped when it arrives
    busy_ = false;
    if (cancel_) {
        cancel_->store(true);
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    cancel_.reset();
}

void LogFinder::deliver(std::uint64_t generation, const FindOutcome &outcome) {
    if (generation != generation_) {
        return;
    }
    busy_ = false;
    if (worker_.joinable()) {
        worker_.join(); // it has posted this result and is about to end
    }
    if (OnFinished) {
        OnFinished(outcome);
    }
}

} // namespace vexlor
