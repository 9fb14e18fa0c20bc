// "decode": the frames of a session file read by a protocol decoder, one line (or JSON object)
// per frame with its verdict; the exit code says whether any frame is bad.

#include <ostream>
#include <string>

#include "cli/commands.h"
#include "cli/decode_lines.h"
#include "cli/exit_codes.h"
#include "cli/session_decoding.h"
#include "cli/session_frames.h"
#include "cli/session_reader.h"
#include "cli/tool_message.h"
#include "decode/capture_decoding.h"

namespace vexlor::cli {

int runDecode(const DecodeOptions &options, Streams &io) {
    LoadedSession session;
    std::string error;
    if (!readSession(options.sessionPath, session, error)) {
        toolMessage(io.err) << error << '\n';
        return kExitDecodeTrouble;
    }
    for (const auto &problem : session.problems) {
        toolMessage(io.err) << options.sessionPath << ": warning: " << problem << '\n';
    }
    for (const auto &warning : session.warnings) {
        toolMessage(io.err) << options.sessionPath << ": warning: " << warning << '\n';
    }
    SessionLook look;
    if (!sessionLook(session, options.sessionPath, {options.frames, options.protocol, true}, look,
                     io.err)) {
        return kExitDecodeTrouble;
    }
    if (!look.decoder) {
        toolMessage(io.err) << options.sessionPath
                            << ": no decoder was stored with the file: name one with --protocol "
                               "(see \"vexlor-cli decode --help\")\n";
        return kExitDecodeTrouble;
    }
    const std::unique_ptr<FrameIndex> index =
        frameSession(session, options.sessionPath, look.rule, io.err);
    if (!index) {
        return kExitDecodeTrouble;
    }
    const LogView log = session.log();
    const FrameView frames = index->view();
    CaptureDecoding decoding(makeChosenDecoder(*look.decoder));
    const StampView lines = session.stamps();
    decoding.update(log, frames, INT32_MAX, &lines);
    decoding.finish(decoderEndOf(frames));

    bool anyBad = false;
    std::string text;
    FrameDescription description;
    for (std::int32_t i = 0; i < frames.count(); ++i) {
        const FrameCheck &check = decoding.check(i);
        const bool bad = isBadFrame(check);
        anyBad = anyBad || bad;
        if (options.onlyBad && !bad) {
            continue;
        }
        const Frame frame = frames.frame(i);
        decoding.describe(log, frames, i, description);
        text += options.json
                    ? decodeJsonLine(i, frame, LoggedFrameBytes(log, frame), check, description)
                    : decodeTextLine(frame, check, description);
        text += '\n';
        if (text.size() >= 64 * 1024) {
            io.out << text;
            text.clear();
        }
    }
    io.out << text << std::flush;
    if (!io.out.good()) {
        toolMessage(io.err) << "cannot write the frames to standard output\n";
        return kExitDecodeTrouble;
    }
    return anyBad ? kExitBadFrames : kExitOk;
}

} // namespace vexlor::cli
