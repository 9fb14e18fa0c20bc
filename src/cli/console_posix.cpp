#include "cli/console.h"

#include <csignal>
#include <unistd.h>

namespace vexlor::cli {

void ignoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

void useBinaryOutput() {} // POSIX streams are bytes already

bool inputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

} // namespace vexlor::cli
