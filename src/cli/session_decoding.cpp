/*
 * Settles which frame rule and decoder a session is read with. The user's saved frame formats are
 * loaded first, because both the stored view rules and a decoder named in the request are worked
 * out against them. The decoder is chosen before the rule, since it can supply the default rule.
 */
#include "cli/session_decoding.h"

#include <ostream>

#include "cli/tool_message.h"
#include "decode/session_view_rules.h"
#include "serialport/port_names.h"
#include "serialport/port_settings.h"

namespace vexlor::cli {

UserFrameFile savedUserFrames(std::ostream &err) {
    const std::string path = userFramesPath(settingsFilePath(processEnvironment()));
    UserFramesRead read = readUserFrames(path);
    for (const std::string &error : read.file.errors) {
        toolMessage(err) << path << ": warning: " << error << '\n';
    }
    // A member of a local is not moved implicitly on return, so without std::move the whole file
    // would be copied.
    return std::move(read.file);
}

bool sessionLook(const LoadedSession &session, const std::string &path,
                 const SessionLookRequest &request, SessionLook &look, std::ostream &err) {
    const UserFrameFile saved = savedUserFrames(err);
    const SessionViewRulesLoad stored = sessionViewRulesOf(session.view, saved);
    for (const std::string &notice : stored.notices) {
        toolMessage(err) << path << ": warning: " << notice << '\n';
    }
    // Clears what a reused look held, so an unknown decoder leaves it at its defaults.
    look = {};
    if (!request.decoder.empty()) {
        DecoderChoiceResult chosen = chooseDecoder(request.decoder, saved);
        if (!chosen.choice) {
            toolMessage(err) << chosen.error << '\n';
            return false;
        }
        look.decoder = std::move(chosen.choice);
    } else if (request.storedDecoder && stored.decoderStored) {
        look.decoder = stored.rules.decoder;
    }

    // Returns ahead of the check for times below: a requested rule is never swapped for chunk, and
    // frameSession refuses it if the times are missing.
    if (request.frames) {
        look.rule = *request.frames;
        look.framed = true;
        return true;
    }
    if (stored.ruleStored) {
        look.rule = stored.rules.rule;
        look.framed = true;
    } else if (look.decoder) {
        look.rule = defaultFrameRule(*look.decoder);
        look.framed = true;
    }
    if (look.rule.needsTimes() && session.timesStatus != TrailerStatus::Ok) {
        toolMessage(err) << path << ": the file holds no times, which " << frameRuleText(look.rule)
                         << " needs to measure the gaps; the log is cut by chunks instead\n";
        // framed stays true, so runSearch still builds an index, now cut by chunks.
        look.rule = FrameRule{};
    }
    return true;
}

} // namespace vexlor::cli
