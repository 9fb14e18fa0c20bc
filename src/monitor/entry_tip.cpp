/*
 * Builds the tooltip text for one log entry, adding a line for each fact that is known.
 */
#include "monitor/entry_tip.h"

#include "capture/capture_log.h"
#include "convert/time_text.h"
#include "sessionfile/log_export.h"

namespace vexlor {

std::string entryTipText(const EntryFacts &facts) {
    std::string text = "Entry " + std::to_string(facts.entry) +
                       (facts.tag == LogIn ? ", received" : ", transmitted");
    // The gap line depends on the time as well: a gap given without micros is not shown.
    if (facts.micros) {
        text += '\n';
        text += absoluteTimeText(facts.originWallMicros + *facts.micros, facts.utcOffsetSeconds);
        text += " (" + elapsedTextMicros(*facts.micros) + ")";
        if (facts.gap) {
            text += "\nGap before it: " + durationText(*facts.gap);
        }
    }
    return text;
}

} // namespace vexlor
