#pragma once
// The command line of the desktop program, read before any Qt object exists so that --help and
// --version work without a display, and the check that a display can be opened at all.
//
// Plain C++ without Qt.

#include <functional>
#include <string>
#include <vector>

namespace vexlor {

struct StartCommandLine {
    enum class Outcome { Run, Help, Version, Error } outcome = Outcome::Run;
    bool demo = false;                    // --demo: simulated device and host behind COM1 and COM2
    std::vector<std::string> parameters;  // the rest; the first names a session file
    std::vector<std::string> qtArguments; // Qt's own options with their values, passed on
    std::string error;                    // Error: one line, without the program name
};

// args are the words after the program name.
StartCommandLine readStartCommandLine(const std::vector<std::string> &args);

// The text of --help; guide is the user guide's contents page (or why it is missing).
std::string startHelpText(const std::string &guide);
// The one line of --version.
std::string startVersionText();
// The usage line printed with a refused command line.
std::string startUsageLine();

// Empty when a window can be opened as far as the environment tells; otherwise the message that
// says why not. environment reads a variable (empty when unset).
std::string displayProblem(const std::function<std::string(const char *)> &environment);

} // namespace vexlor
