#include <iomanip>
#include <ostream>
#include <string>

#include "capture/port_session.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/session_reader.h"

namespace vexlor::cli {

namespace {

// The text a selector shows for a stored index, or what it shows without a valid one.
template<std::size_t N> std::string itemText(const char *const (&items)[N], std::int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < N) {
        return items[index];
    }
    return "(no selection: stored index " + std::to_string(index) + ")";
}

const char *cellFormatText(CellFormat format) {
    switch (format) {
    case CellFormat::Hex:
        return "Hex";
    case CellFormat::Dec:
        return "Decimal";
    case CellFormat::Bin:
        break;
    }
    return "Binary";
}

} // namespace

int runInfo(const InfoOptions &options, Streams &io) {
    LoadedSession session;
    std::string error;
    // Counted as it is read: info needs no room for the log, however large the file.
    if (!scanSession(options.sessionPath, session, error)) {
        io.err << "vexlor-cli: " << error << '\n';
        return kExitFailure;
    }
    const SessionSettings &s = session.result.settings;
    const std::int64_t received = session.receivedEntries;
    const std::int64_t transmitted = session.transmittedEntries;

    auto row = [&io](const char *label, const std::string &value) {
        io.out << std::left << std::setw(14) << label << value << '\n';
    };
    row("File:", options.sessionPath);
    row("Port:", itemText(kPortItems, s.portIndex));
    row("Baud:", itemText(kBaudItems, s.baudIndex));
    row("Data bits:", itemText(kDataItems, s.dataBitsIndex));
    row("Parity:", itemText(kParityItems, s.parityIndex));
    row("Handshake:", itemText(kHandshakeItems, s.handshakeIndex));
    row("Data thru:", itemText(kThruItems, s.thruIndex));
    row("Send mode:", s.sendMode == SendMode::Hex ? "Hex" : "ASCII");
    row("Cell format:", cellFormatText(s.cellFormat));
    row("Show ASCII:", s.showAscii ? "on" : "off");
    row("Log length:", std::to_string(session.result.loadedLength) + " bytes, " +
                           std::to_string(received + transmitted) + " entries");
    row("Received:", std::to_string(received) + " entries (<<<)");
    row("Transmitted:", std::to_string(transmitted) + " entries (>>>)");
    io.out << std::flush;

    for (const auto &warning : session.warnings) {
        io.err << "vexlor-cli: " << options.sessionPath << ": warning: " << warning << '\n';
    }
    for (const auto &problem : session.problems) {
        io.err << "vexlor-cli: " << options.sessionPath << ": " << problem << '\n';
    }
    return session.problems.empty() ? kExitOk : kExitFailure;
}

} // namespace vexlor::cli
