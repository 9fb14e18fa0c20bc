#pragma once
// The tool's own lines on standard error. Each starts with the tool's name, so that they read
// apart from what other programs write to the same terminal or log, and a script can pick them
// out.

#include <iosfwd>

namespace vexlor::cli {

// Writes "vexlor-cli: " to err and returns err for the rest of the line.
std::ostream &toolMessage(std::ostream &err);

} // namespace vexlor::cli
