#pragma once
// FollowPace: how often a window redraws a log that grows.
//
// A row of a scrolling log can be read while it stays in view for a while. A stream that brings
// more than two pages of rows a second replaces the page faster than anyone reads it, and
// drawing it at the frame pace buys nothing: every redraw costs this process a wake-up and a
// paint, and the window system (on X, a round trip for the shared image and a wake-up of the
// toolkit's event thread) as much again. Such a stream is shown page by page, like a terminal's
// jump scroll: a redraw every kPagePaceMs, five a second, each a page the eye can catch.
// A slower stream keeps the frame pace (kFramePaceMs, about 28 a second), and the first growth
// after a pause shows at once whatever the pace (the window's tick sees to that).
//
// The rate is measured over spans of at least kSpanMs between two refreshes that saw growth;
// the page pace starts above two pages a second and ends below one, so a stream near the limit
// does not switch at every span. A log that stood still for kPauseMs, or whose rows became
// fewer (cleared, reloaded, a new layout), starts again at the frame pace.
//
// Pure arithmetic on the times and row counts it is given: the caller reads the clock.

#include <cstdint>

namespace vexlor {

class FollowPace {
public:
    static constexpr int kFramePaceMs = 36;
    static constexpr int kPagePaceMs = 200;
    static constexpr std::int64_t kSpanMs = 500;
    static constexpr std::int64_t kPauseMs = 1000;

    // A refresh at nowMs (a millisecond clock) found the log grown to rows rows (as the view
    // counts them) with rowsPerPage whole rows in view.
    void grew(std::int64_t nowMs, double rows, std::int32_t rowsPerPage);

    // True while the stream comes faster than it can be read: redraws come at the page pace.
    bool paging() const { return paging_; }
    // Milliseconds between two redraws while the log grows.
    int paceMs() const { return paging_ ? kPagePaceMs : kFramePaceMs; }

private:
    bool started_ = false;
    bool paging_ = false;
    std::int64_t spanStartMs_ = 0;
    double spanStartRows_ = 0;
    std::int64_t lastMs_ = 0;
};

} // namespace vexlor
