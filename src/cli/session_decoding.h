#pragma once
// How "decode", "export" and "search" cut a session's log into frames and which decoder reads
// them: what the command line says, else what the session file stored (the window's View →
// Frames and Decode as), else for a decoder the framing its protocol comes in (decoder_choice.h).
// A decoder is named as the window names it: a built-in one, or a frame format the user saved
// in the settings folder (user_frame_store.h).

#include <iosfwd>
#include <optional>
#include <string>

#include "cli/session_reader.h"
#include "decode/decoder_choice.h"
#include "decode/user_frame_store.h"

namespace vexlor::cli {

// The frame formats saved in the settings folder; each bad line is warned about on err.
UserFrameFile savedUserFrames(std::ostream &err);

struct SessionLook {
    FrameRule rule;
    bool framed = false; // a rule was given or stored (else rule is chunk by default)
    std::optional<DecoderChoice> decoder;
};

struct SessionLookRequest {
    std::optional<FrameRule> frames; // --frames
    std::string decoder;             // a decoder named on the command line; empty: none
    bool storedDecoder = false;      // without a named decoder, take the stored one
};

// The look for session (read from path). Notices about the stored rules go to err. A rule that
// came from the file or the decoder and measures gaps in a file without times gives way to
// chunk, with a notice. False, with the message on err, when the named decoder is unknown.
bool sessionLook(const LoadedSession &session, const std::string &path,
                 const SessionLookRequest &request, SessionLook &look, std::ostream &err);

} // namespace vexlor::cli
