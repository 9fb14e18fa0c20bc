#pragma once
// The export text by frames: the export's header line and note, a line that names the framing
// rule and the columns, an empty line, then the rows of every frame (frame_rows.h). Lines end
// with CR LF, like the export by fixed rows, whose text does not change.
//
// The frames come from a FrameIndex the caller built over the same log (finished, so that the
// last frame counts too). The time column shows absolute local times when settings.times is
// Absolute, otherwise times relative to the capture start; rows of a log without times leave
// it blank.

#include "capture/capture_log.h"
#include "framing/frame_index.h"
#include "sessionfile/log_export.h"

#include <functional>
#include <string>
#include <string_view>

namespace vexlor {

// The line after the note: "Frames: modbus (quiet 3646 us) - columns: ...".
std::string frameExportRuleLine(const FrameRule &rule, const LineTiming &timing);

// Words added to the end of a frame's first row (a decoder's summary): given the frame's index,
// appends them to the row. Empty: the rows stay as they are.
using FrameRowNote = std::function<void(std::int32_t frame, std::string &row)>;

// Hands the text to write in pieces; stops as soon as write returns false and then returns false.
bool streamFrameExport(LogView log, const FrameView &frames, const std::string &ruleLine,
                       const ExportSettings &settings,
                       const std::function<bool(std::string_view)> &write,
                       const FrameRowNote &note = {});

// The same text to path as a whole or not at all (ReplaceFile).
WriteResult exportFramesToFile(const std::string &path, LogView log, const FrameView &frames,
                               const std::string &ruleLine, const ExportSettings &settings,
                               const FrameRowNote &note = {});

} // namespace vexlor
