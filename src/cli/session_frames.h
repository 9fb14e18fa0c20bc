#pragma once
// A loaded session cut into frames for export and search: the line's pace from the session's
// settings (for gap=N chars and the quiet time), the index built over the whole log, and the
// pcapng interface that names the port.

#include <iosfwd>
#include <memory>
#include <string>

#include "cli/session_reader.h"
#include "framing/frame_index.h"
#include "framing/pcapng_export.h"

namespace vexlor::cli {

// The line settings the session was captured with: rate, data bits, parity, one stop bit.
LineTiming sessionLineTiming(const SessionSettings &settings);

// "COM1", and "9600 baud, 8N1" (with ", thru COM2" when a thru port was set).
PcapngPort sessionPcapngPort(const SessionSettings &settings);

// The frames of the session's log under rule. Null with a message on err (naming path) when the
// rule measures gaps and the file holds no times, or when memory for the frames ran out.
std::unique_ptr<FrameIndex> frameSession(const LoadedSession &session, const std::string &path,
                                         const FrameRule &rule, std::ostream &err);

} // namespace vexlor::cli
