#pragma once
// How a session's log is viewed, as the window and vexlor-cli use it: the framing rule and the
// decoder (none, a built-in one, or a user-defined frame format), and their stored form in the
// session file (view_rules_trailer.h).
//
// Saving keeps the rule's text and the decoder's name (with a user format's own line, so the
// session opens with it on a machine that has not saved that format). A chunk rule without a
// decoder stores nothing: the file is what it was before rules were kept.
//
// The window saves with saveSessionFile(..., storedViewRulesOf(rules), ...) (session_store.h)
// and, after loadSessionFile, takes sessionViewRulesOf(load.view, the saved formats of
// user_frame_store.h) and shows its notices; vexlor-cli does the same.
//
// Loading is forgiving: what cannot be used (a damaged section, a rule or decoder this version
// does not know) falls back to chunk and no decoder with a notice that says why; the log and the
// rest load all the same.

#include "decode/decoder_choice.h"
#include "framing/frame_rule.h"
#include "sessionfile/view_rules_trailer.h"

#include <optional>
#include <string>
#include <vector>

namespace vexlor {

struct SessionViewRules {
    FrameRule rule;                       // chunk: rows as the capture came
    std::optional<DecoderChoice> decoder; // none: no decoding
    bool operator==(const SessionViewRules &) const = default;
};

StoredViewRules storedViewRulesOf(const SessionViewRules &rules);

struct SessionViewRulesLoad {
    SessionViewRules rules;
    bool ruleStored = false;          // the file named a rule that is used (rules.rule)
    bool decoderStored = false;       // the file named a decoder that is used (rules.decoder)
    std::vector<std::string> notices; // what was stored but could not be used, and why
};

// The rules of a loaded file; a stored decoder name without its own format line is looked up
// among saved.
SessionViewRulesLoad sessionViewRulesOf(const ViewRulesRead &read, const UserFrameFile &saved);

} // namespace vexlor
