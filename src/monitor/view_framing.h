#pragma once
// ViewFraming: how a monitor window cuts its log into rows, as one value: the frame rule of
// View > Frames. Each window keeps its own; a session file can carry it, and the window applies
// what a loaded session carries (TFormCom::applyViewFraming).

#include "framing/frame_rule.h"

namespace vexlor {

struct ViewFraming {
    FrameRule rule; // chunk: the rows as captured, cellsPerRow entries each
    bool operator==(const ViewFraming &) const = default;
};

} // namespace vexlor
