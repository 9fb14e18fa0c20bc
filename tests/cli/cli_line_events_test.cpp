// vexlor-cli with session files that store line events, called in-process: info counts them per
// port and kind, and a damaged line section is left out with a warning while the rest serves.

#include <gtest/gtest.h>

#include "cli_in_process.h"
#include "cli_test_files.h"
#include "sessionfile/line_trailer.h"
#include "sessionfile/session_file.h"
#include "sessionfile/stamp_trailer.h"

namespace vexlor::cli {
namespace {

using test::CliRun;
using test::runCli;
using test::ScratchDir;

// Four received entries "OK\r\n".
std::string logBytes() {
    std::string log;
    for (const char c : std::string("OK\r\n")) {
        // Each entry is two bytes, the direction tag and then the character, so the four
        // characters make a log of 8 bytes.
        log += static_cast<char>(LogIn);
        log += c;
    }
    return log;
}

// Takes the line section as raw body bytes rather than as events, so that a test can also store a
// body that does not decode.
std::string saveWith(const ScratchDir &dir, const char *name,
                     const std::vector<std::uint8_t> &line) {
    const std::string log = logBytes();
    // The view only points into log, which therefore has to outlive the save below. Its length
    // counts bytes, not entries: 8 here.
    const LogView view{reinterpret_cast<const std::uint8_t *>(log.data()),
                       static_cast<std::int32_t>(log.size())};
    // The times section goes in beside the line events, so a test can tell whether damage to one
    // section leaves the other readable.
    const TrailerSection sections[] = {
        timesSection({1'700'000'000'000'000, {{0, 5}}, {}}),
        {SectionTag::LineEvents, line},
    };
    const std::string path = dir.file(name);
    EXPECT_TRUE(saveSession(path, {}, view, encodeSessionTrailer(sections, view.length)).ok());
    return path;
}

TEST(CliLineEvents, InfoCountsEachPortsEventsByKind) {
    ScratchDir dir;
    const std::vector<LineEvent> events = {
        {0, 0, LineEventKind::DtrOn, PortRole::Monitored},
        {0, 0, LineEventKind::RtsOn, PortRole::Thru},
        {10, 1, LineEventKind::Parity, PortRole::Monitored},
        {11, 2, LineEventKind::CtsOff, PortRole::Monitored},
        {12, 3, LineEventKind::Parity, PortRole::Monitored},
        {20, 4, LineEventKind::Break, PortRole::Thru},
    };
    // Only the body is passed on, since saveWith puts the section tag on itself.
    const std::string path = saveWith(dir, "lines.VEX", lineSection(events).body);
    const CliRun r = runCli({"info", path});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto at = r.out.find("Line events:");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The comparison runs to the end of the output, so anything printed after the counts fails
    // too. Kinds are not listed in log order: DTR on comes first in the log but CTS off is printed
    // first. The two parity errors at entries 1 and 3 add up to one count.
    EXPECT_EQ(r.out.substr(at), "Line events:  6\n"
                                "  Monitored:  CTS off 1, DTR on 1, parity error 2\n"
                                "  Thru:       RTS on 1, break 1\n");
    EXPECT_EQ(r.err, "");
}

TEST(CliLineEvents, ADamagedLineSectionIsLeftOutWithAWarning) {
    ScratchDir dir;
    // One event of kind 99, which no version knows.
    const std::string path = saveWith(dir, "bad.VEX", {1, 0, 0, 0, 0, 99, 0, 0});
    const CliRun r = runCli({"info", path});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.find("Line events:"), std::string::npos) << r.out;
    // The start time comes from the times section, which must survive the loss of its neighbour.
    EXPECT_NE(r.out.find("Start:"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("warning: the line events after the log are left out: the line events "
                         "are unknown, beyond the log or cut short"),
              std::string::npos)
        << r.err;
}

TEST(CliLineEvents, SearchEventListsBothPortsEventsOfOneSignalInLogOrder) {
    ScratchDir dir;
    const std::vector<LineEvent> events = {
        {0, 0, LineEventKind::CtsOn, PortRole::Monitored},
        {10, 1, LineEventKind::Parity, PortRole::Thru},
        {25, 2, LineEventKind::Parity, PortRole::Monitored},
        {30, 3, LineEventKind::CtsOff, PortRole::Monitored},
        {50, 4, LineEventKind::CtsOn, PortRole::Monitored}, // after the last entry
    };
    const std::string path = saveWith(dir, "lines.VEX", lineSection(events).body);

    CliRun r = runCli({"search", path, "--event", "parity", "--timestamps=relative"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Each event: its line, then the export rows of its entry with the entry's cell marked.
    std::vector<std::string> lines;
    // A newline at the very end adds no empty last line, so the empty strings in lines are real
    // blank lines between events.
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t end = r.out.find('\n', at);
        lines.push_back(r.out.substr(at, end - at));
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    // Two parity events of four lines each, with one blank line between them.
    ASSERT_EQ(lines.size(), 9u) << r.out;
    EXPECT_EQ(lines[0], "entry 1 (thru port): parity error at +00:00:00.000010");
    EXPECT_EQ(lines[2].substr(0, 16), "<<< 4F 4B 0D 0A ");
    // The row starts with four characters of "<<< " and each cell takes three, so entry 1 begins
    // at column 4 + 3 = 7 and entry 2 at column 10.
    EXPECT_EQ(lines[3], "       ^^"); // the second cell
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "entry 2 (monitored port): parity error at +00:00:00.000025");
    EXPECT_EQ(lines[8], "          ^^"); // the third cell

    // Both levels of a line; the one after the last entry comes without rows.
    r = runCli({"search", path, "--event", "cts"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("entry 0 (monitored port): CTS on\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n\nentry 3 (monitored port): CTS off\n"), std::string::npos) << r.out;
    const std::string last = "\n\nentry 4 (monitored port): CTS on\n";
    // Without this check, a shorter output would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(r.out.size(), last.size());
    // Entry 4 is one past the last index, 3, so there is no cell to mark and the output must stop
    // right after the event's line.
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last) << r.out;

    struct Case {
        std::vector<std::string> args;
        int code;
        const char *err; // part of standard error
    };
    // A valid signal with no events in the log exits with 1, while an unknown signal name or a
    // pattern given together with --event is a usage error and exits with 2.
    const Case cases[] = {
        {{"search", path, "--event", "dsr"}, 1, ""},
        {{"search", path, "--event", "cd"}, 2, "'cd' is not cts, dsr, dcd"},
        {{"search", path, "--event", "cts", "--text", "OK"}, 2, "a pattern or --event, not both"},
    };
    for (const Case &c : cases) {
        // Index 3 is the signal name, so each case has to keep --event straight after the path.
        SCOPED_TRACE(c.args[3]);
        r = runCli(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// export --events: each event a row of its own where it belongs among the entries' rows, the
// damaged byte starting the row after its event, both ports in log order.
TEST(CliLineEvents, ExportEventsPutsEachEventsRowAtItsPlace) {
    ScratchDir dir;
    const std::vector<LineEvent> events = {
        {0, 0, LineEventKind::CtsOn, PortRole::Monitored},
        {10, 1, LineEventKind::Parity, PortRole::Thru},
        {25, 2, LineEventKind::Framing, PortRole::Monitored},
        {26, 2, LineEventKind::DsrOff, PortRole::Monitored},
        {50, 4, LineEventKind::Break, PortRole::Monitored}, // after the last entry
    };
    const std::string path = saveWith(dir, "lines.VEX", lineSection(events).body);
    CliRun r = runCli({"export", path, "--events", "--timestamps=relative"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The rows after the heading, each cut to what tells them apart.
    std::vector<std::string> rows;
    for (std::size_t at = r.out.find("\r\n\r\n") + 4; at < r.out.size();) {
        const std::size_t end = r.out.find("\r\n", at);
        std::string row = r.out.substr(at, end - at);
        if (row.find("<<<") != std::string::npos) {
            row = row.substr(0, row.find("<<<") + 15);
            row.erase(row.find_last_not_of(' ') + 1);
        } else if (row.find(">>>") != std::string::npos) {
            row = row.substr(0, row.find(">>>") + 3);
        }
        rows.push_back(row);
        at = end + 2;
    }
    const std::string blank(16, ' ');
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "+00:00:00.000000 — CTS on —",
                        "+00:00:00.000005 >>>",
                        blank + " <<< 4F",
                        "+00:00:00.000010 — thru: parity error —",
                        "+00:00:00.000005 >>>",
                        blank + " <<< 4B",
                        "+00:00:00.000025 — framing error —",
                        "+00:00:00.000026 — DSR off —",
                        "+00:00:00.000005 >>>",
                        blank + " <<< 0D 0A",
                        "+00:00:00.000050 — break —",
                    }))
        << r.out;

    // Without --events the same file exports as ever; with frames the option is refused.
    r = runCli({"export", path});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("—"), std::string::npos) << r.out;
    r = runCli({"export", path, "--events", "--frames", "gap=5ms"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("not for the export by frames"), std::string::npos) << r.err;
}

// decode sees the stored damage: the frame holding the damaged byte says why it is bad.
TEST(CliLineEvents, DecodeCallsAFrameWithADamagedByteALineError) {
    ScratchDir dir;
    const std::string path = saveWith(
        dir, "lines.VEX", lineSection({{3, 2, LineEventKind::Parity, PortRole::Monitored}}).body);
    const CliRun r = runCli({"decode", path, "--protocol", "nmea", "--frames", "length=2"});
    EXPECT_NE(r.out.find("line error"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("line error"), r.out.rfind("line error")) << r.out; // one frame of two
}

} // namespace
} // namespace vexlor::cli
