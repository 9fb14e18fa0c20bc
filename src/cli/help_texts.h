#pragma once
// The help texts of vexlor-cli: the overview and one text per subcommand.

#include <string>

#include "cli/options.h"

namespace vexlor::cli {

std::string overviewHelp();
// The one line of --version.
std::string versionText();
std::string commandHelp(Command command);
// "capture" for Command::Capture, and so on.
const char *commandName(Command command);

} // namespace vexlor::cli
