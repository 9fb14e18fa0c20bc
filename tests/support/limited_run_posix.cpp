/*
 * The parent builds the argument array, forks and waits; the child opens both files, limits
 * itself, puts the files on descriptors 1 and 2 and execs the tool. With files there is no pipe
 * for the parent to drain while it waits. They are read back only after the wait.
 */
#include "support/limited_run.h"

#include "support/cli_process.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlor::test {

namespace {

std::string contentOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

LimitedRun runCliLimited(rlim_t limit, const std::vector<std::string> &args,
                         const std::string &outPath, const std::string &errPath) {
    // Everything the child needs is made before the fork: after it, only calls that are safe in
    // the child of a threaded process.
    std::vector<std::string> words{cliPath()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &w : words) {
        argv.push_back(w.data());
    }
    // execv finds the end of the list by this null; the pointers lead into words, which must stay
    // unchanged from here on.
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit r{limit, limit};
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failure here or in execv reaches the parent as exit code 126 or 127; code stays -1
        // only when fork or waitpid fails.
        if (::setrlimit(RLIMIT_AS, &r) != 0 || out < 0 || err < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    LimitedRun run;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        run.signalled = WIFSIGNALED(status);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = contentOf(outPath);
    run.err = contentOf(errPath);
    return run;
}

} // namespace vexlor::test
