#include "cli/output_files.h"

#include <ostream>

#include "cli/tool_message.h"
#include "framing/frame_export.h"
#include "sessionfile/export_date_time.h"
#include "sessionfile/file_error.h"
#include "sessionfile/log_export.h"
#include "sessionfile/replace_file.h"
#include "sessionfile/session_store.h"

namespace vexlor::cli {

bool checkWritable(const std::string &path, std::ostream &err) {
    ReplaceFile probe; // removes its temporary file when it goes
    if (const int error = probe.begin(path); error != 0) {
        toolMessage(err) << "Error creating file \"" << path << "\"! (" << fileErrorText(error)
                         << ")\n";
        return false;
    }
    return true;
}

bool writeSessionFile(const std::string &path, const SessionSettings &settings, LogView log,
                      const StampView &stamps, std::ostream &err) {
    const WriteResult result = saveSessionFile(path, settings, log, stamps);
    if (result.status == WriteStatus::CannotCreate) {
        toolMessage(err) << "Error creating file \"" << path << "\"! ("
                         << fileErrorText(result.errorCode) << ")\n";
    } else if (result.status == WriteStatus::WriteFailed) {
        toolMessage(err) << "Error writing file \"" << path
                         << "\": " << fileErrorText(result.errorCode)
                         << "; the file was not written\n";
    }
    return result.ok();
}

namespace {

ExportSettings exportSettings(const ExportLook &look, bool framed = false) {
    const ExportDateTime now = exportDateTimeNow(userDateTimeFormats());
    ExportSettings settings{look.format, look.showAscii, now.date, now.longTime};
    // Rows by frame always show their times (relative unless asked otherwise).
    if (look.times != ExportTimes::None || framed) {
        settings.times = look.times;
        settings.stamps = look.stamps;
        // Local time as it was when the capture started, daylight saving time included.
        settings.utcOffsetSeconds = utcOffsetSecondsAt(look.stamps.originWallMicros());
    }
    return settings;
}

} // namespace

bool writeExportFile(const std::string &path, LogView log, const ExportLook &look,
                     std::ostream &err) {
    const WriteResult result = exportLogToFile(path, log, exportSettings(look));
    if (!result.ok()) {
        toolMessage(err) << "cannot export to \"" << path
                         << "\": " << fileErrorText(result.errorCode)
                         << "; the file was not written\n";
    }
    return result.ok();
}

bool writeExportStream(std::ostream &out, LogView log, const ExportLook &look, std::ostream &err) {
    const bool written = streamLogExport(log, exportSettings(look), [&out](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        return out.good();
    });
    out.flush();
    if (!written || !out.good()) {
        toolMessage(err) << "cannot write the export to standard output\n";
        return false;
    }
    return true;
}

bool writeFrameExport(const std::string &path, std::ostream &out, LogView log,
                      const FrameView &frames, const std::string &ruleLine, const ExportLook &look,
                      std::ostream &err) {
    const ExportSettings settings = exportSettings(look, true);
    if (!path.empty()) {
        const WriteResult result = exportFramesToFile(path, log, frames, ruleLine, settings);
        if (!result.ok()) {
            toolMessage(err) << "cannot export to \"" << path
                             << "\": " << fileErrorText(result.errorCode)
                             << "; the file was not written\n";
        }
        return result.ok();
    }
    const bool written =
        streamFrameExport(log, frames, ruleLine, settings, [&out](std::string_view piece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            return out.good();
        });
    out.flush();
    if (!written || !out.good()) {
        toolMessage(err) << "cannot write the export to standard output\n";
        return false;
    }
    return true;
}

bool writePcapngFile(const std::string &path, LogView log, const FrameView &frames,
                     std::int64_t originWallMicros, const PcapngPort &port, std::ostream &err) {
    const WriteResult result = exportPcapngFile(path, log, frames, originWallMicros, port);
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

} // namespace vexlor::cli
