#include <algorithm>
#include <functional>
#include <iomanip>
#include <ostream>
#include <string>

#include "capture/port_session.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/session_reader.h"
#include "cli/tool_message.h"
#include "convert/time_text.h"
#include "sessionfile/export_date_time.h"
#include "sessionfile/log_export.h"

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

const char *eventText(PortEvent kind) {
    switch (kind) {
    case PortEvent::Opened:
        return "opened";
    case PortEvent::Closed:
        return "closed";
    case PortEvent::Lost:
        return "lost";
    case PortEvent::Reconnected:
        return "reconnected";
    }
    return "?";
}

// The capture's times: its start, its end (the last entry or event) and its port events, each
// as local time and as time since the start. Nothing for a file without times.
void showTimes(const StampTrailer &times, std::ostream &out,
               const std::function<void(const char *, const std::string &)> &row) {
    const std::int64_t origin = times.originWallMicros;
    const std::int32_t offset = utcOffsetSecondsAt(origin);
    const auto when = [&](std::int64_t micros) {
        return absoluteTimeText(origin + micros, offset) + " (" + relativeTimeText(micros) + ")";
    };
    std::int64_t end = 0;
    if (!times.stamps.empty()) {
        end = times.stamps.back().micros;
    }
    if (!times.events.empty()) {
        end = std::max(end, times.events.back().micros);
    }
    row("Start:", when(0));
    row("End:", when(end));
    row("Events:", std::to_string(times.events.size()));
    for (const StampEvent &event : times.events) {
        out << "  " << when(event.micros) << "  " << std::left << std::setw(12)
            << eventText(event.kind) << "after " << event.entry << " entries\n";
    }
}

} // namespace

int runInfo(const InfoOptions &options, Streams &io) {
    LoadedSession session;
    std::string error;
    // Counted as it is read: info needs no room for the log, however large the file.
    if (!scanSession(options.sessionPath, session, error)) {
        toolMessage(io.err) << error << '\n';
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
    if (session.timesStatus == TrailerStatus::Ok) {
        showTimes(session.times, io.out, row);
    }
    io.out << std::flush;

    for (const auto &warning : session.warnings) {
        toolMessage(io.err) << options.sessionPath << ": warning: " << warning << '\n';
    }
    for (const auto &problem : session.problems) {
        toolMessage(io.err) << options.sessionPath << ": " << problem << '\n';
    }
    return session.problems.empty() ? kExitOk : kExitFailure;
}

} // namespace vexlor::cli
