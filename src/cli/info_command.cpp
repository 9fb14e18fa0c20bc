#include <algorithm>
#include <functional>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/port_session.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/session_reader.h"
#include "cli/tool_message.h"
#include "convert/time_text.h"
#include "sessionfile/export_date_time.h"
#include "sessionfile/line_trailer.h"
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

// The texts of one capture's times: local time and time since the start.
class TimesText {
public:
    explicit TimesText(std::int64_t origin)
        : origin_(origin)
        , offset_(utcOffsetSecondsAt(origin)) {}
    std::string when(std::int64_t micros) const {
        return absoluteTimeText(origin_, micros, offset_) + " (" + relativeTimeText(micros) + ")";
    }
    std::string eventLine(const StampEvent &event) const {
        std::ostringstream line;
        line << "  " << when(event.micros) << "  " << std::left << std::setw(12)
             << eventText(event.kind) << "after " << event.entry << " entries\n";
        return line.str();
    }

private:
    std::int64_t origin_;
    std::int32_t offset_;
};

// Prints every event of the file's times as it is read: a list of any length in little memory.
class PrintEvents final : public TimesReceiver {
public:
    PrintEvents(const TimesText &text, std::ostream &out)
        : text_(text)
        , out_(out) {}
    void event(const StampEvent &event) override { out_ << text_.eventLine(event); }

private:
    const TimesText &text_;
    std::ostream &out_;
};

// The capture's times: its start, its end (the last entry or event) and its port events. The
// first events are listed; all of them with allEvents, read from the file once more as they are
// printed. Nothing for a file without times.
void showTimes(const InfoOptions &options, const LoadedSession &session, std::ostream &out,
               const std::function<void(const char *, const std::string &)> &row) {
    const TimesSummary &times = session.times;
    const TimesText text(times.originWallMicros);
    row("Start:", text.when(0));
    row("End:", text.when(times.endMicros));
    row("Events:", std::to_string(times.eventCount));
    const std::size_t listed = session.firstEvents.size();
    if (options.allEvents && times.eventCount > listed) {
        PrintEvents print(text, out);
        if (readStampTrailer(options.sessionPath, session.result.storedLength, print) !=
            TrailerStatus::Ok) {
            out << "  (the file changed while it was read; the events cannot be listed)\n";
        }
        return;
    }
    for (const StampEvent &event : session.firstEvents) {
        out << text.eventLine(event);
    }
    if (times.eventCount > listed) {
        out << "  ... and " << times.eventCount - listed << " more (\"--events\" lists them all)\n";
    }
}

// Counts each port's line events by kind as the file is read.
class CountLineEvents final : public LineEventReceiver {
public:
    void event(const LineEvent &event) override {
        ++counts[static_cast<std::size_t>(event.role)][static_cast<std::size_t>(event.kind)];
        ++total;
    }
    std::uint64_t counts[2][kLastLineEventKind + 1] = {};
    std::uint64_t total = 0;
};

// The line events' counts per port and kind; a warning when they are stored but unreadable.
void showLineEvents(const InfoOptions &options, const LoadedSession &session,
                    std::vector<std::string> &warnings,
                    const std::function<void(const char *, const std::string &)> &row) {
    CountLineEvents count;
    const TrailerStatus status =
        readLineTrailer(options.sessionPath, session.result.storedLength, count);
    if (status == TrailerStatus::Absent) {
        return;
    }
    if (status != TrailerStatus::Ok) {
        warnings.push_back("the line events after the log are left out: " +
                           std::string(trailerProblemText(status)));
        return;
    }
    row("Line events:", std::to_string(count.total));
    const char *const labels[] = {"  Monitored:", "  Thru:"};
    for (std::size_t role = 0; role < 2; ++role) {
        std::string counts;
        for (std::uint8_t kind = kFirstLineEventKind; kind <= kLastLineEventKind; ++kind) {
            if (const std::uint64_t n = count.counts[role][kind]; n != 0) {
                counts += (counts.empty() ? "" : ", ") +
                          std::string(lineEventText(static_cast<LineEventKind>(kind))) + " " +
                          std::to_string(n);
            }
        }
        if (!counts.empty()) {
            row(labels[role], counts);
        }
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
        showTimes(options, session, io.out, row);
        showLineEvents(options, session, session.warnings, row);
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
