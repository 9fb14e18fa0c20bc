/*
 * Prefixes a line with the tool's name; newline and flush are the caller's.
 */
#include "cli/tool_message.h"

#include <ostream>

namespace vexlor::cli {

std::ostream &toolMessage(std::ostream &err) {
    return err << "vexlor-cli: ";
}

} // namespace vexlor::cli
