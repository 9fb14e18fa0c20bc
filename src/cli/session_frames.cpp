/*
 * Derives line timing and pcapng port details from a session's saved settings, and builds the
 * frame index of its log. Both derivations start from the same PortConfig, and the timing goes
 * into the index together with the rule.
 */
#include "cli/session_frames.h"

#include "cli/tool_message.h"

#include <ostream>

namespace vexlor::cli {

namespace {

PortConfig sessionPortConfig(const SessionSettings &settings) {
    // Only the line settings and the names are wanted here: no device is looked up.
    return portConfigOf(portSelectionOf(settings), [](int) { return std::string(); });
}

} // namespace

LineTiming sessionLineTiming(const SessionSettings &settings) {
    const PortConfig config = sessionPortConfig(settings);
    return lineTimingOf(config.baudRate, config.dataBits, config.parity);
}

PcapngPort sessionPcapngPort(const SessionSettings &settings) {
    return pcapngPortOf(sessionPortConfig(settings));
}

std::unique_ptr<FrameIndex> frameSession(const LoadedSession &session, const std::string &path,
                                         const FrameRule &rule, std::ostream &err) {
    // sessionLook has already replaced stored and default rules that lack times, so one arriving
    // from there was asked for with --frames, as the message says.
    if (rule.needsTimes() && session.timesStatus != TrailerStatus::Ok) {
        toolMessage(err)
            << path << ": the file holds no times, and --frames " << frameRuleText(rule)
            << " needs them to measure the gaps (chunk, delim=HEX and length=N do not)\n";
        return nullptr;
    }
    auto index = std::make_unique<FrameIndex>(rule, sessionLineTiming(session.result.settings));
    if (!index->finish(session.log(), session.stamps())) {
        toolMessage(err) << path << ": not enough memory for the frames of the log\n";
        // Null is the sole sign of failure and its reason is already on err, so callers such as
        // runSearch just exit.
        return nullptr;
    }
    return index;
}

} // namespace vexlor::cli
