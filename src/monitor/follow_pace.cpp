#include "monitor/follow_pace.h"

namespace vexlor {

void FollowPace::grew(std::int64_t nowMs, double rows, std::int32_t rowsPerPage) {
    const bool pause = started_ && nowMs - lastMs_ >= kPauseMs;
    if (!started_ || pause || rows < spanStartRows_ || nowMs < spanStartMs_) {
        started_ = true;
        paging_ = false;
        spanStartMs_ = nowMs;
        spanStartRows_ = rows;
        lastMs_ = nowMs;
        return;
    }
    lastMs_ = nowMs;
    const std::int64_t span = nowMs - spanStartMs_;
    if (span < kSpanMs) {
        return;
    }
    // Rows a second over the span against pages of the view.
    const double page = rowsPerPage > 0 ? static_cast<double>(rowsPerPage) : 1.0;
    const double rowsPerSecond = (rows - spanStartRows_) * 1000.0 / static_cast<double>(span);
    if (rowsPerSecond > 2.0 * page) {
        paging_ = true;
    } else if (rowsPerSecond < page) {
        paging_ = false;
    }
    spanStartMs_ = nowMs;
    spanStartRows_ = rows;
}

} // namespace vexlor
