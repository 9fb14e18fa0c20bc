/*
 * Builds the tooltip by appending whatever facts are present. Each further line brings its own
 * leading newline, so the text never ends in one whichever parts are missing.
 */
#include "monitor/entry_tip.h"

#include "capture/capture_log.h"
#include "convert/time_text.h"
#include "sessionfile/log_export.h"

namespace vexlor {

std::string entryTipText(const EntryFacts &facts) {
    std::string text = "Entry " + std::to_string(facts.entry) +
                       (facts.tag == LogIn ? ", received" : ", transmitted");
    // The entry's gap is shown only together with a time: without micros, a gap that is set is
    // left out.
    if (facts.micros) {
        text += '\n';
        text += absoluteTimeText(facts.originWallMicros + *facts.micros, facts.utcOffsetSeconds);
        text += " (" + elapsedTextMicros(*facts.micros) + ")";
        if (facts.gap) {
            text += "\nGap before it: " + durationText(*facts.gap);
        }
    }
    if (const std::optional<FrameFacts> &frame = facts.frame) {
        text += "\nFrame " + std::to_string(frame->number);
        if (frame->open) {
            text += " (still open)";
        }
        text += frame->direction == LogIn ? ", received, " : ", transmitted, ";
        text += std::to_string(frame->length) + (frame->length == 1 ? " byte" : " bytes");
        if (frame->open) {
            text += " so far";
        }
        // Start and gap are tested separately here, so a frame can show its gap without a start
        // time, unlike the entry above.
        if (frame->start) {
            text += ", started " + elapsedTextMicros(*frame->start);
        }
        if (frame->gap) {
            text += ", gap before it " + durationText(*frame->gap);
        }
    }
    return text;
}

} // namespace vexlor
