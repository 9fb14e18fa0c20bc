#include "cli/console.h"

#include <csignal>
#include <unistd.h>

namespace vexlor::cli {

void ignoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

bool inputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

} // namespace vexlor::cli
