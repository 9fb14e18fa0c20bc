/*
 * Turns help context numbers into places in the user guide through one constant table, which
 * helpTopics() hands out whole and helpTopicFor() searches from the top.
 */
#include "forms/help_topics.h"

#include "forms/guide_location.h"

#include <array>

namespace vexlor::forms {

namespace {

// Keep each context unique, since the lookup stops at the first match. A topic without a heading
// needs an empty anchor, not nullptr, because the lookup dereferences it.
constexpr std::array kTopics{
    // The frame: its Help > Index shows the contents.
    HelpTopic{2000, "index.html", ""},
    // The monitor window and its controls.
    HelpTopic{1000, "monitor-window.html", ""},
    HelpTopic{-1001, "monitor-window.html", "active"},
    HelpTopic{-1002, "display-formats.html", "show-ascii"},
    HelpTopic{-1003, "display-formats.html", "binary"},
    HelpTopic{-1004, "monitor-window.html", "clear"},
    HelpTopic{-1005, "display-formats.html", "decimal"},
    HelpTopic{-1006, "display-formats.html", "hex"},
    HelpTopic{-1007, "send-line.html", "send"},
    HelpTopic{-1008, "send-line.html", "send-ascii"},
    HelpTopic{-1009, "send-line.html", "send-hex"},
    HelpTopic{-1010, "port-settings.html", "baud"},
    HelpTopic{-1011, "port-settings.html", "data-bits"},
    HelpTopic{-1012, "port-settings.html", "handshake"},
    HelpTopic{-1013, "port-settings.html", "parity"},
    HelpTopic{-1014, "port-settings.html", "port"},
    HelpTopic{-1015, "thru-port.html", ""},
    HelpTopic{-1018, "send-line.html", ""},
    HelpTopic{-1036, "log-view.html", ""},
    HelpTopic{-1038, "log-view.html", "scrolling"},
    HelpTopic{-1040, "log-view.html", "find"},
    HelpTopic{-1050, "log-view.html", "decode"},
};

} // namespace

std::span<const HelpTopic> helpTopics() {
    // The table has static storage, so the span stays valid for the whole run.
    return kTopics;
}

std::string helpTopicFor(int context) {
    for (const HelpTopic &topic : kTopics) {
        if (topic.context == context) {
            std::string target = topic.page;
            // Context -1010 gives "port-settings.html#baud"; -1015 has no anchor and gives plain
            // "thru-port.html".
            if (*topic.anchor != '\0') {
                target += '#';
                target += topic.anchor;
            }
            return target;
        }
    }
    // Context 0, helpContextFor()'s answer when no widget carries one, also ends here.
    return kGuideContentsPage;
}

} // namespace vexlor::forms
