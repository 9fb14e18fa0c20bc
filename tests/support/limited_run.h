#pragma once
// The built vexlor-cli run with its address space limited, as `ulimit -v` limits a shell's
// programs: a child process of its own sets the limit and then starts the tool, so the test
// program itself is never limited. Both outputs go to files and come back whole once the tool
// has ended. POSIX only (setrlimit, fork).

#include <string>
#include <sys/resource.h>
#include <vector>

namespace vexlor::test {

struct LimitedRun {
    // The exit status; for a run ended by a signal (an abort), 128 + its number, as a shell
    // says it. -1 when the tool could not be started or waited for.
    int code = -1;
    bool signalled = false;
    std::string out;
    std::string err;
};

// vexlor-cli with args under a limit of `limit` bytes of address space; standard output goes
// through the file outPath, standard error through errPath (both replaced).
LimitedRun runCliLimited(rlim_t limit, const std::vector<std::string> &args,
                         const std::string &outPath, const std::string &errPath);

} // namespace vexlor::test
