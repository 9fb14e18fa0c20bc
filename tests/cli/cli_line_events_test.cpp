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
        log += static_cast<char>(LogIn);
        log += c;
    }
    return log;
}

std::string saveWith(const ScratchDir &dir, const char *name,
                     const std::vector<std::uint8_t> &line) {
    const std::string log = logBytes();
    const LogView view{reinterpret_cast<const std::uint8_t *>(log.data()),
                       static_cast<std::int32_t>(log.size())};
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
    const std::string path = saveWith(dir, "lines.VEX", lineSection(events).body);
    const CliRun r = runCli({"info", path});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto at = r.out.find("Line events:");
    ASSERT_NE(at, std::string::npos) << r.out;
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
    EXPECT_NE(r.out.find("Start:"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("warning: the line events after the log are left out: the line events "
                         "are unknown, beyond the log or cut short"),
              std::string::npos)
        << r.err;
}

} // namespace
} // namespace vexlor::cli
