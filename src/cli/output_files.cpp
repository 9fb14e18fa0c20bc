#include "cli/output_files.h"

#include <functional>
#include <ostream>
#include <string_view>

#include "cli/tool_message.h"
#include "framing/frame_export.h"
#include "sessionfile/export_date_time.h"
#include "sessionfile/file_error.h"
#include "sessionfile/log_export.h"
#include "sessionfile/replace_file.h"
#include "sessionfile/session_store.h"

namespace vexlor::cli {

namespace {

// Says why a whole file was not written, in the words of the session file's errors.
bool toldWriteResult(const std::string &path, const WriteResult &result, std::ostream &err) {
    // Worded as in checkWritable, so a path that cannot be created reads the same from either
    // function; other failures also say that the file was not written.
    if (result.status == WriteStatus::CannotCreate) {
        toolMessage(err) << "Error creating file \"" << path << "\"! ("
                         << fileErrorText(result.errorCode) << ")\n";
    } else if (!result.ok()) {
        toolMessage(err) << "Error writing file \"" << path
                         << "\": " << fileErrorText(result.errorCode)
                         << "; the file was not written\n";
    }
    return result.ok();
}

// Says why an export file was not written.
bool toldExportResult(const std::string &path, const WriteResult &result, std::ostream &err) {
    if (!result.ok()) {
        toolMessage(err) << "cannot export to \"" << path
                         << "\": " << fileErrorText(result.errorCode)
                         << "; the file was not written\n";
    }
    return result.ok();
}

// Hands what stream writes to out, piece by piece, and says so when standard output failed.
bool streamToOutput(
    std::ostream &out, std::ostream &err,
    const std::function<bool(const std::function<bool(std::string_view)> &)> &stream) {
    const bool written = stream([&out](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        return out.good();
    });
    // Buffered text may fail only when it is pushed out, so the flush has to come before the last
    // look at out.good(); without it a full disk could pass for success.
    out.flush();
    if (!written || !out.good()) {
        toolMessage(err) << "cannot write the export to standard output\n";
        return false;
    }
    return true;
}

} // namespace

bool checkWritable(const std::string &path, std::ostream &err) {
    ReplaceFile probe; // removes its temporary file when it goes
    // begin gives 0 for success, otherwise a code that fileErrorText can word. Success holds only
    // for this moment: the real write can still fail later and reports that itself.
    if (const int error = probe.begin(path); error != 0) {
        toolMessage(err) << "Error creating file \"" << path << "\"! (" << fileErrorText(error)
                         << ")\n";
        return false;
    }
    return true;
}

bool writeSessionFile(const std::string &path, const SessionSettings &settings, LogView log,
                      const StampView &stamps, std::ostream &err) {
    return toldWriteResult(path, saveSessionFile(path, settings, log, stamps), err);
}

namespace {

ExportSettings exportSettings(const ExportLook &look, bool framed = false) {
    const ExportDateTime now = exportDateTimeNow(userDateTimeFormats());
    ExportSettings settings{look.format, look.showAscii, now.date, now.longTime};
    settings.stamps = look.stamps; // the line events, if asked for, and the times
    settings.lineEvents = look.lineEvents;
    // Rows by frame always show their times (relative unless asked otherwise).
    if (look.times != ExportTimes::None || framed) {
        settings.times = look.times;
        // Local time as it was when the capture started, daylight saving time included.
        settings.utcOffsetSeconds = utcOffsetSecondsAt(look.stamps.originWallMicros());
    }
    return settings;
}

} // namespace

bool writeExportFile(const std::string &path, LogView log, const ExportLook &look,
                     std::ostream &err) {
    return toldExportResult(path, exportLogToFile(path, log, exportSettings(look)), err);
}

bool writeExportStream(std::ostream &out, LogView log, const ExportLook &look, std::ostream &err) {
    const ExportSettings settings = exportSettings(look);
    return streamToOutput(out, err,
                          [&](const auto &write) { return streamLogExport(log, settings, write); });
}

bool writeFrameExport(const std::string &path, std::ostream &out, LogView log,
                      const FrameView &frames, const std::string &ruleLine, const ExportLook &look,
                      std::ostream &err, const FrameRowNote &note) {
    // Passing true brings the stamps along even when look.times is None, which writeExportFile and
    // writeExportStream do not do.
    const ExportSettings settings = exportSettings(look, true);
    if (!path.empty()) {
        return toldExportResult(
            path, exportFramesToFile(path, log, frames, ruleLine, settings, note), err);
    }
    return streamToOutput(out, err, [&](const auto &write) {
        return streamFrameExport(log, frames, ruleLine, settings, write, note);
    });
}

bool writePcapngFile(const std::string &path, LogView log, const FrameView &frames,
                     std::int64_t originWallMicros, const PcapngPort &port, std::ostream &err) {
    return toldWriteResult(path, exportPcapngFile(path, log, frames, originWallMicros, port), err);
}

} // namespace vexlor::cli
