#pragma once
// AnswerEngine: the answer rules of a sequence set, compiled for the capture thread.
//
// Principles of operation. The host builds an engine from a set and hands it to the capture
// thread (TSerial::setAnswers); from then on the thread calls received() with every chunk read
// from the monitored port, right after the read. Each enabled rule looks for its match in the
// stream across chunk edges: hex and text rules keep only the last (length - 1) bytes of the
// chunk before, regular expressions the last kRegexWindowBytes, so memory stays bounded
// whatever the traffic. A regular expression without alternatives that starts with a plain byte
// is tried only where that byte is; any other is tried at every place of the window, which at
// the full speed of a pseudo-terminal costs far more. A match queues its reply (the item's bytes,
// computed once here) to be due delay ms after the read that completed it; the thread sends it
// through its send path when due and no other send is going out. At most kMaxPendingAnswers wait: a
// device that asks faster than the line can answer loses the answers beyond that (counted), it
// never fills memory.
//
// Threads. received(), nextDue() and takeDue() belong to the capture thread. The host may at
// any time read hits(), setEnabled(), marks() and droppedAnswers(): those are atomics or under a
// mutex the thread takes only when a rule with a mark matches.

#include "capture/answer_source.h"
#include "sequence/sequence_set.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace vexlor {

// Answers queued and not yet sent, at most.
inline constexpr std::size_t kMaxPendingAnswers = 64;

struct AnswerRuleProblem {
    std::size_t rule = 0; // index in the set's rules
    SequenceError error;  // its match does not compile, or its reply item is missing or bad
};

class AnswerEngine final : public AnswerSource {
public:
    // Compiles every rule of set; a rule whose match or reply is bad is listed in problems() and
    // never matches. Rules keep their index in set.rules.
    explicit AnswerEngine(const SequenceSet &set);
    ~AnswerEngine() override;
    AnswerEngine(const AnswerEngine &) = delete;
    AnswerEngine &operator=(const AnswerEngine &) = delete;

    const std::vector<AnswerRuleProblem> &problems() const { return problems_; }
    std::size_t ruleCount() const;

    // --- any thread ---
    // Matches of the rule so far (each queued an answer, or was counted as dropped).
    std::uint64_t hits(std::size_t rule) const;
    // Switches a rule on or off; a rule switched off matches nothing from the next chunk on. A
    // once-only rule that has answered is off until switched on again.
    void setEnabled(std::size_t rule, bool on);
    bool enabled(std::size_t rule) const;
    // Answers lost because kMaxPendingAnswers were waiting.
    std::uint64_t droppedAnswers() const { return dropped_.load(std::memory_order_relaxed); }
    // The log entries marked by rules with "mark" so far (the last byte of each match; only
    // matches whose bytes were logged), oldest first.
    std::vector<std::int32_t> marks() const;
    // How many marks there are so far; and the marks from the from-th on appended to out,
    // returning how many there are in all (a host that polls takes only what is new).
    std::size_t markCount() const;
    std::size_t appendMarksFrom(std::size_t from, std::vector<std::int32_t> &out) const;

    // --- the capture thread (AnswerSource) ---
    void received(std::span<const std::uint8_t> bytes, std::int32_t firstEntry,
                  Clock::time_point at) override;
    Clock::time_point nextDue() const override;
    bool takeDue(Clock::time_point now, std::vector<std::uint8_t> &out) override;

private:
    struct Rule;
    struct Pending {
        Clock::time_point due;
        std::size_t rule = 0;
    };
    void matched(std::size_t index, std::uint64_t endPosition, std::int32_t firstEntry,
                 std::uint64_t chunkStart, Clock::time_point at);

    std::vector<std::unique_ptr<Rule>> rules_;
    std::vector<AnswerRuleProblem> problems_;
    std::size_t keep_ = 0;             // received bytes kept for matches across chunk edges
    std::vector<std::uint8_t> window_; // the kept bytes, then the chunk being matched
    std::uint64_t received_ = 0;       // bytes received in all (the stream position)
    std::deque<Pending> pending_;      // in due order
    std::atomic<std::uint64_t> dropped_{0};
    mutable std::mutex marksMutex_;
    std::vector<std::int32_t> marks_;
};

} // namespace vexlor
