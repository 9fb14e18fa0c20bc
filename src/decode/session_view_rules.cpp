/*
 * Converts a session's framing rule and decoder to the texts kept in a session file and back.
 * Going out, storedViewRulesOf writes texts only. Coming back, sessionViewRulesOf treats the rule
 * and the decoder separately, so a bad rule does not cost the decoder, or the other way round.
 * Whatever cannot be used keeps its default value and adds a notice.
 */
#include "decode/session_view_rules.h"

namespace vexlor {
namespace {

// Why a stored section was left out, in words about the view rather than the file's layout.
std::string sectionProblem(TrailerStatus status) {
    if (status == TrailerStatus::BadViewText) {
        return std::string(trailerProblemText(status));
    }
    return "the data after the log is damaged or of a newer version";
}

} // namespace

StoredViewRules storedViewRulesOf(const SessionViewRules &rules) {
    StoredViewRules stored;
    // With a decoder set, the rule is written even when it is the default one.
    if (rules.rule != FrameRule{} || rules.decoder) {
        stored.frameRule = frameRuleText(rules.rule);
    }
    if (rules.decoder) {
        stored.decoder = rules.decoder->name;
        if (rules.decoder->user) {
            stored.decoderFormat = formatUserFrame(*rules.decoder->user);
        }
    }
    return stored;
}

SessionViewRulesLoad sessionViewRulesOf(const ViewRulesRead &read, const UserFrameFile &saved) {
    SessionViewRulesLoad load;
    if (read.frameRule == TrailerStatus::Ok) {
        FrameRuleParse parsed = parseFrameRule(read.rules.frameRule);
        if (parsed.rule) {
            load.rules.rule = std::move(*parsed.rule);
            load.ruleStored = true;
        } else {
            load.notices.push_back("the stored framing rule '" + read.rules.frameRule +
                                   "' is not one this version knows; the log is shown by chunks");
        }
    } else if (read.frameRule != TrailerStatus::Absent) {
        load.notices.push_back("the stored framing rule was left out: " +
                               sectionProblem(read.frameRule));
    }

    if (read.decoder == TrailerStatus::Ok) {
        const std::string &name = read.rules.decoder;
        // A stored format line wins over a saved format of the same name, so the session is
        // decoded as it was when saved.
        if (!read.rules.decoderFormat.empty()) {
            UserFrameParse parsed = parseUserFrame(read.rules.decoderFormat);
            // The name is stored twice, on its own and inside the format line; if the two differ,
            // neither is used.
            if (parsed.format && parsed.format->name == name) {
                load.rules.decoder = DecoderChoice{name, std::move(*parsed.format)};
                load.decoderStored = true;
            } else {
                load.notices.push_back("the stored frame format '" + name + "' cannot be read: " +
                                       (parsed.format ? "its name differs" : parsed.error));
            }
        } else if (DecoderChoiceResult chosen = chooseDecoder(name, saved); chosen.choice) {
            load.rules.decoder = std::move(chosen.choice);
            load.decoderStored = true;
        } else {
            load.notices.push_back("the stored decoder: " + chosen.error);
        }
    } else if (read.decoder != TrailerStatus::Absent) {
        // An absent decoder is the normal case of a session without one, so it adds no notice.
        load.notices.push_back("the stored decoder was left out: " + sectionProblem(read.decoder));
    }
    return load;
}

} // namespace vexlor
