// vexlor-cli: headless capture on the Vexlor 2000 core. The commands live in src/cli.

#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"

int main(int argc, char *argv[]) {
    using namespace vexlor::cli;

    // The words after the program name, as typed.
    const std::vector<std::string> args(argv + 1, argv + argc);

    // A reader of --dump that goes away (| head) must not kill a capture before its files are
    // written: output errors are then ignored instead.
    ignoreBrokenPipe();
    // Exports to standard output are the same bytes as exports to a file.
    useBinaryOutput();

    // Results on standard output, messages on standard error, answers from standard input.
    Streams io{std::cout, std::cerr, std::cin, inputIsTerminal()};

    // Parse the command and run it; its exit code is ours.
    return runCommandLine(args, io);
}
