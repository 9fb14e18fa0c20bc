#pragma once
// The files a capture or an export writes, each whole or not at all (through the core's
// temporary-file-and-rename writers), with the messages a failure gives.

#include <iosfwd>
#include <string>

#include "capture/capture_log.h"
#include "convert/cell_format.h"
#include "framing/frame_export.h"
#include "framing/frame_index.h"
#include "framing/pcapng_export.h"
#include "sessionfile/log_export.h"
#include "sessionfile/session_file.h"

namespace vexlor::cli {

// Tries to create path's temporary file the way the writers will, and removes it again. False
// with a message on err when path cannot be written; nothing is left behind either way.
bool checkWritable(const std::string &path, std::ostream &err);

// saveSession with a message on err on failure; the times of stamps (if any) after the log.
bool writeSessionFile(const std::string &path, const SessionSettings &settings, LogView log,
                      const StampView &stamps, std::ostream &err);

// What an export looks like: the cells, and the times of the rows (from stamps) if any.
struct ExportLook {
    CellFormat format = CellFormat::Hex;
    bool showAscii = true;
    ExportTimes times = ExportTimes::None;
    StampView stamps{};
    bool lineEvents = false; // the line events of stamps as rows at their place
};

// The export text of log, stamped with the current local date and time, to path.
bool writeExportFile(const std::string &path, LogView log, const ExportLook &look,
                     std::ostream &err);

// The same text to out (standard output of "export" without -o).
bool writeExportStream(std::ostream &out, LogView log, const ExportLook &look, std::ostream &err);

// The export text by frames (framing/frame_export.h) to path, or to out when path is empty; note
// adds words to each frame's first row.
bool writeFrameExport(const std::string &path, std::ostream &out, LogView log,
                      const FrameView &frames, const std::string &ruleLine, const ExportLook &look,
                      std::ostream &err, const FrameRowNote &note = {});

// The frames as pcapng packets to path.
bool writePcapngFile(const std::string &path, LogView log, const FrameView &frames,
                     std::int64_t originWallMicros, const PcapngPort &port, std::ostream &err);

} // namespace vexlor::cli
