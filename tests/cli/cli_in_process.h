#pragma once
// vexlor-cli called in-process: the command line runs on string streams (empty standard input,
// no terminal), and the test gets its exit code and both outputs back.

#include "cli/commands.h"

#include <sstream>
#include <string>
#include <vector>

namespace vexlor::test {

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

inline CliRun runCli(const std::vector<std::string> &args) {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    cli::Streams io{out, err, in, false};
    CliRun r;
    r.code = cli::runCommandLine(args, io);
    r.out = out.str();
    r.err = err.str();
    return r;
}

} // namespace vexlor::test
