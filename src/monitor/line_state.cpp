/*
 * Folds one port's line events into its running counts and line levels, and reports whether the
 * result differs from before.
 */
#include "monitor/line_state.h"

namespace vexlor {

void LineState::apply(LineEventKind kind) {
    switch (kind) {
    case LineEventKind::Break:
        ++breaks;
        return;
    case LineEventKind::BreakSent:
        ++breaksSent;
        return;
    case LineEventKind::Parity:
        ++parity;
        return;
    case LineEventKind::Framing:
        ++framing;
        return;
    case LineEventKind::Overrun:
        ++overrun;
        return;
    default:
        break;
    }
    // The twelve level kinds: odd numbers are "on".
    level[static_cast<std::size_t>(lineSignalOf(kind))] = static_cast<int>(kind) % 2 == 1;
}

bool LineStateFollower::follow(const StampView &view) {
    const std::int32_t count = view.lineEventCount(role_);
    if (count == seen_) {
        return false;
    }
    // A table shorter than seen_ is folded afresh: with 5 seen and 3 there now, events 0 to 2 go
    // into an empty state.
    LineState next = count < seen_ ? LineState{} : state_;
    for (std::int32_t i = count < seen_ ? 0 : seen_; i < count; ++i) {
        next.apply(view.lineEvent(role_, i).kind);
    }
    seen_ = count;
    // Compared by value, so an event repeating a known level is consumed without reporting a
    // change.
    const bool changed = next != state_;
    state_ = next;
    return changed;
}

} // namespace vexlor
