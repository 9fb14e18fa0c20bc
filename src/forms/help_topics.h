#pragma once
// Which page of the user guide answers a help context. Windows and controls carry help context
// numbers (see help_context.h); this table turns them into a page of the guide and, for a
// control, the heading on that page that describes it.

#include <span>
#include <string>

namespace vexlor::forms {

struct HelpTopic {
    int context;
    const char *page;   // file name inside the guide's folder
    const char *anchor; // id of the heading on that page; empty for the page's top
};

// Every context the program hands out, with its place in the guide.
std::span<const HelpTopic> helpTopics();

// "page.html#anchor" (or "page.html") for context, relative to the guide's folder. Contexts the
// table does not know open the contents.
std::string helpTopicFor(int context);

} // namespace vexlor::forms
