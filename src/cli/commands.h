#pragma once
// The subcommands of vexlor-cli. Each returns its exit code (exit_codes.h); results go to out,
// messages to err, each line begun by toolMessage() (tool_message.h).

#include <iosfwd>

#include "cli/options.h"

namespace vexlor::cli {

struct Streams {
    std::ostream &out;
    std::ostream &err;
    std::istream &in;          // answers to the session's question, when asked
    bool inIsTerminal = false; // ask only then (unless --yes/--no)
};

int runPorts(const PortsOptions &options, Streams &io);
int runCapture(const CaptureOptions &options, Streams &io);
int runExport(const ExportOptions &options, Streams &io);
int runInfo(const InfoOptions &options, Streams &io);
int runSearch(const SearchOptions &options, Streams &io);
int runDecode(const DecodeOptions &options, Streams &io);
int runSend(const SendOptions &options, Streams &io);

// Parses args (the words after the program name) and runs the command they name.
int runCommandLine(const std::vector<std::string> &args, Streams &io);

} // namespace vexlor::cli
