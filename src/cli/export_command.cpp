#include <ostream>

#include "cli/commands.h"
#include "cli/decode_lines.h"
#include "cli/exit_codes.h"
#include "cli/output_files.h"
#include "cli/session_decoding.h"
#include "cli/session_frames.h"
#include "cli/session_reader.h"
#include "cli/tool_message.h"
#include "decode/capture_decoding.h"
#include "framing/frame_export.h"

namespace vexlor::cli {

namespace {

// Rows by frame (with the decoder's words when asked), or pcapng packets (one per frame; per
// chunk without a rule).
int exportFrames(const ExportOptions &options, const LoadedSession &session,
                 const SessionLook &frames, const ExportLook &look, Streams &io) {
    const FrameRule &rule = frames.rule;
    const std::unique_ptr<FrameIndex> index =
        frameSession(session, options.sessionPath, rule, io.err);
    if (!index) {
        return kExitFailure;
    }
    const SessionSettings &stored = session.result.settings;
    if (options.pcapng) {
        if (session.timesStatus != TrailerStatus::Ok) {
            toolMessage(io.err)
                << options.sessionPath
                << ": the file holds no times; the packets carry the time 1970-01-01 "
                   "00:00:00 UTC\n";
        }
        return writePcapngFile(options.outputPath, session.log(), index->view(),
                               session.stamps().originWallMicros(), sessionPcapngPort(stored),
                               io.err)
                   ? kExitOk
                   : kExitFailure;
    }
    std::string ruleLine = frameExportRuleLine(rule, sessionLineTiming(stored));
    FrameRowNote note;
    std::unique_ptr<CaptureDecoding> decoding;
    if (options.decode && frames.decoder) {
        decoding = std::make_unique<CaptureDecoding>(makeChosenDecoder(*frames.decoder));
        const StampView lines = session.stamps();
        decoding->update(session.log(), index->view(), INT32_MAX, &lines);
        decoding->finish(decoderEndOf(index->view()));
        ruleLine += "; decoded as " + frames.decoder->name;
        note = [&](std::int32_t frame, std::string &row) {
            FrameDescription description;
            decoding->describe(session.log(), index->view(), frame, description);
            row.erase(row.find_last_not_of(' ') + 1);
            row += " | " + description.summary + " | " + verdictText(decoding->check(frame));
        };
    }
    return writeFrameExport(options.outputPath, io.out, session.log(), index->view(), ruleLine,
                            look, io.err, note)
               ? kExitOk
               : kExitFailure;
}

} // namespace

int runExport(const ExportOptions &options, Streams &io) {
    LoadedSession session;
    std::string error;
    if (!readSession(options.sessionPath, session, error)) {
        toolMessage(io.err) << error << '\n';
        return kExitFailure;
    }
    // A damaged file would export something other than what was saved: refuse it, say why,
    // unless asked to salvage it: then it is what the window shows after loading it.
    if (options.salvage) {
        for (const auto &problem : session.problems) {
            toolMessage(io.err) << options.sessionPath << ": warning: " << problem << '\n';
        }
    } else if (!session.problems.empty()) {
        for (const auto &problem : session.problems) {
            toolMessage(io.err) << options.sessionPath << ": " << problem << '\n';
        }
        toolMessage(io.err) << options.sessionPath
                            << " is damaged; nothing exported (see \"vexlor-cli info\")\n";
        return kExitFailure;
    }
    for (const auto &warning : session.warnings) {
        toolMessage(io.err) << options.sessionPath << ": warning: " << warning << '\n';
    }

    const SessionSettings &stored = session.result.settings;
    const CellFormat format = options.cellFormat.value_or(stored.cellFormat);
    const bool showAscii = options.showAscii.value_or(stored.showAscii);
    const ExportLook look{format, showAscii, options.times, session.stamps(), options.events};
    if (options.times != ExportTimes::None && session.timesStatus != TrailerStatus::Ok &&
        !options.pcapng) {
        toolMessage(io.err) << options.sessionPath
                            << ": the file holds no times; the rows are exported without them\n";
    }
    SessionLook frames;
    if (!sessionLook(session, options.sessionPath,
                     {options.frames, options.decoder, options.decode}, frames, io.err)) {
        return kExitFailure;
    }
    if (options.decode && !frames.decoder) {
        toolMessage(io.err) << options.sessionPath
                            << ": no decoder was stored with the file: name one with "
                               "--decode=PROTOCOL\n";
        return kExitFailure;
    }
    if (options.events && (frames.framed || options.pcapng)) {
        toolMessage(io.err) << "option --events puts rows among the entries' rows: it is not for "
                               "the export by frames or pcapng\n";
        return kExitUsage;
    }
    if (options.events && session.stamps().lineEventCount(PortRole::Monitored) == 0 &&
        session.stamps().lineEventCount(PortRole::Thru) == 0) {
        toolMessage(io.err) << options.sessionPath << ": the file holds no line events\n";
    }
    if (frames.framed || options.pcapng) {
        return exportFrames(options, session, frames, look, io);
    }
    const bool written = options.outputPath.empty()
                             ? writeExportStream(io.out, session.log(), look, io.err)
                             : writeExportFile(options.outputPath, session.log(), look, io.err);
    return written ? kExitOk : kExitFailure;
}

} // namespace vexlor::cli
