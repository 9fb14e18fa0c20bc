#include "decode/verdict_text.h"

#include "convert/time_text.h"

namespace vexlor {

std::string verdictText(const FrameCheck &check) {
    std::string text(verdictName(check.verdict));
    if (check.verdict != Verdict::Ok && !check.problem.empty()) {
        text += ": ";
        text += check.problem;
    }
    if (check.unanswered) {
        text += ", no response";
    } else if (check.role == FrameRole::Response && check.peer != noFrame) {
        text += ", answer after " + durationText(check.responseUs);
    }
    return text;
}

std::string exchangeText(const FrameCheck &check) {
    switch (check.role) {
    case FrameRole::Request:
        if (check.unanswered) {
            return "Request, no response within the time-out";
        }
        if (check.peer == noFrame) {
            return "Request, no response yet";
        }
        return "Request, answered by frame " + std::to_string(check.peer) + " after " +
               durationText(check.responseUs);
    case FrameRole::Response:
        if (check.peer == noFrame) {
            return "Response to no request";
        }
        return "Response to frame " + std::to_string(check.peer) + " after " +
               durationText(check.responseUs);
    case FrameRole::None:
        break;
    }
    return {};
}

} // namespace vexlor
