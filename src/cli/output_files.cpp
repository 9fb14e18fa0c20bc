#include "cli/output_files.h"

#include <ostream>

#include "sessionfile/file_error.h"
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

} // namespace vexlor::cli
