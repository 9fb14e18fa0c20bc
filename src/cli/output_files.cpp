#include "cli/output_files.h"

#include <ostream>

#include "sessionfile/export_date_time.h"
#include "sessionfile/file_error.h"
#include "sessionfile/log_export.h"
#include "sessionfile/replace_file.h"

namespace vexlor::cli {

bool checkWritable(const std::string &path, std::ostream &err) {
    ReplaceFile probe; // removes its temporary file when it goes
    if (const int error = probe.begin(path); error != 0) {
        err << "vexlor-cli: Error creating file \"" << path << "\"! (" << fileErrorText(error)
            << ")\n";
        return false;
    }
    return true;
}

bool writeSessionFile(const std::string &path, const SessionSettings &settings, LogView log,
                      std::ostream &err) {
    const WriteResult result = saveSession(path, settings, log);
    if (result.status == WriteStatus::CannotCreate) {
        err << "vexlor-cli: Error creating file \"" << path << "\"! ("
            << fileErrorText(result.errorCode) << ")\n";
    } else if (result.status == WriteStatus::WriteFailed) {
        err << "vexlor-cli: Error writing file \"" << path
            << "\": " << fileErrorText(result.errorCode) << "; the file was not written\n";
    }
    return result.ok();
}

namespace {

ExportSettings exportSettings(CellFormat format, bool showAscii) {
    const ExportDateTime now = exportDateTimeNow(userDateTimeFormats());
    return {format, showAscii, now.date, now.longTime};
}

} // namespace

bool writeExportFile(const std::string &path, LogView log, CellFormat format, bool showAscii,
                     std::ostream &err) {
    const WriteResult result = exportLogToFile(path, log, exportSettings(format, showAscii));
    if (!result.ok()) {
        err << "vexlor-cli: cannot export to \"" << path
            << "\": " << fileErrorText(result.errorCode) << "; the file was not written\n";
    }
    return result.ok();
}

bool writeExportStream(std::ostream &out, LogView log, CellFormat format, bool showAscii,
                       std::ostream &err) {
    const bool written =
        streamLogExport(log, exportSettings(format, showAscii), [&out](std::string_view piece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            return out.good();
        });
    out.flush();
    if (!written || !out.good()) {
        err << "vexlor-cli: cannot write the export to standard output\n";
        return false;
    }
    return true;
}

} // namespace vexlor::cli
