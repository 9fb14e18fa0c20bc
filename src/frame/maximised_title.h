#pragma once
// The frame's title while a monitor window is maximised in it: "Vexlor 2000 — [caption]", with
// the same dash as the windows' own captions ("New Vexlor Window — COM1 …").
//
// The workspace composes that title itself, from a text it looks up among the application's
// translations; installMaximisedTitle() puts ours in place of its "%1 - [%2]". Once per
// application, on the user-interface thread, before the first window is maximised.

namespace vexlor {

void installMaximisedTitle();

} // namespace vexlor
