#pragma once
// Where the user guide lies. It is installed with the programs (<prefix>/share/vexlor/guide) and
// copied to the same place below the build folder, so one rule finds it from either: the
// guide's folder relative to the folder of the running executable. VEXLOR_GUIDE_DIR overrides
// the rule (tests, or a guide kept elsewhere).
//
// Plain C++ without Qt: `vexlor --help` names the guide before any Qt object exists.

#include <filesystem>
#include <string>

namespace vexlor::forms {

// The guide's folder for an executable at executable; overrideDir (the value of
// VEXLOR_GUIDE_DIR, nullptr when unset) wins when it is not empty.
std::filesystem::path guideFolderFor(const std::filesystem::path &executable,
                                     const char *overrideDir);

// The running program's own path (from /proc/self/exe), or fallback when it cannot be read.
std::filesystem::path runningExecutable(const std::filesystem::path &fallback);

// The guide's folder for the running program, VEXLOR_GUIDE_DIR considered.
std::filesystem::path guideFolder(const std::filesystem::path &argv0);

// The page every help request starts from: the contents.
inline constexpr const char kGuideContentsPage[] = "index.html";

// Empty when folder holds the guide; otherwise the sentence that tells the user what is missing
// and how to point the program at a guide.
std::string guideProblem(const std::filesystem::path &folder);

} // namespace vexlor::forms
