/*
 * Finds the user guide's folder: the running executable's path comes from /proc/self/exe, or else
 * from the fallback, and the guide is located relative to it unless a non-empty override names the
 * folder outright.
 */
#include "forms/guide_location.h"

#include "vexlor_version.h"

#include <cstdlib>
#include <system_error>

namespace vexlor::forms {

namespace fs = std::filesystem;

fs::path guideFolderFor(const fs::path &executable, const char *overrideDir) {
    if (overrideDir != nullptr && *overrideDir != '\0') {
        return fs::path(overrideDir);
    }
    // Works on the text of the path alone, so the folder need not exist here; guideProblem() looks
    // for the contents page.
    return (executable.parent_path() / kGuideFromBinDir).lexically_normal();
}

fs::path runningExecutable(const fs::path &fallback) {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) {
        // No /proc (some containers): the path the program was started by, made absolute.
        self = fs::absolute(fallback, error);
        // fs::absolute() clears error when it succeeds, so this tests that call and not the failed
        // symlink read.
        return error ? fallback : self;
    }
    return self;
}

fs::path guideFolder(const fs::path &argv0) {
    return guideFolderFor(runningExecutable(argv0), std::getenv("VEXLOR_GUIDE_DIR"));
}

std::string guideProblem(const fs::path &folder) {
    std::error_code error;
    const fs::path contents = folder / kGuideContentsPage;
    if (fs::is_regular_file(contents, error)) {
        return {};
    }
    return "The user guide was not found: \"" + contents.string() +
           "\" does not exist. Install the guide with the program, or set VEXLOR_GUIDE_DIR to "
           "the folder that holds it.";
}

} // namespace vexlor::forms
