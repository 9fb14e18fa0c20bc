#include <ostream>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/tool_message.h"
#include "serialport/port_names.h"
#include "serialport/port_settings.h"

namespace vexlor::cli {

int runCommandLine(const std::vector<std::string> &args, Streams &io) {
    const ParsedCommand parsed = parseCommandLine(args);
    switch (parsed.outcome) {
    case ParsedCommand::Outcome::Help:
        io.out << parsed.helpText << std::flush;
        return kExitOk;
    case ParsedCommand::Outcome::Error:
        toolMessage(io.err) << parsed.error << std::endl;
        return kExitUsage;
    case ParsedCommand::Outcome::Run:
        break;
    }
    // The ports as the desktop program assigns them, from its settings file: the user's choice
    // and the automatic numbers the window gave (the window alone remembers new ones).
    const std::string settings = settingsFilePath(processEnvironment());
    setUserPortAssignment(readUserPortAssignment(settings));
    setRememberedPorts(readRememberedPorts(settings));
    switch (parsed.command) {
    case Command::Ports:
        return runPorts(parsed.ports, io);
    case Command::Capture:
        return runCapture(parsed.capture, io);
    case Command::Export:
        return runExport(parsed.exportOptions, io);
    case Command::Info:
        return runInfo(parsed.info, io);
    case Command::Search:
        return runSearch(parsed.search, io);
    case Command::Decode:
        return runDecode(parsed.decode, io);
    case Command::Send:
        return runSend(parsed.send, io);
    }
    return kExitUsage;
}

} // namespace vexlor::cli
