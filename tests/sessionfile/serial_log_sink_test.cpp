#include "sessionfile/serial_log_sink.h"

#include "capture/serial.h"
#include "sessionfile/session_file.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vexlor {
namespace {

// A session saved from one capture log and loaded into a fresh TSerial, whose loop never went
// active and so is quiescent.
TEST(SerialLogSink, ALoadedSessionFillsACaptureLog) {
    std::string dir = ::testing::TempDir() + "vexlor-sink-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string file = dir + "/s.VEX";

    std::vector<std::uint8_t> log(200000);
    for (std::size_t i = 0; i < log.size(); i += 2) {
        log[i] = i % 6 == 0 ? LogOut : LogIn;
        log[i + 1] = static_cast<std::uint8_t>(i / 2);
    }
    SessionSettings settings;
    settings.portIndex = 4;
    ASSERT_TRUE(saveSession(file, settings, LogView{log.data(), 200000}).ok());

    TSerial serial;
    ASSERT_EQ(serial.LogSize.load(), kLogStep);
    SerialLogSink sink(serial);
    const LoadResult result = loadSession(file, sink);
    ASSERT_EQ(result.status, LoadStatus::Ok);
    EXPECT_EQ(result.settings.portIndex, 4);

    const LogView view = serial.view();
    ASSERT_EQ(view.length, 200000);
    EXPECT_EQ(serial.LogSize.load(), 4 * kLogStep); // 256000 - 256 > 200000 after three steps
    EXPECT_EQ(std::vector<std::uint8_t>(view.data, view.data + view.length), log);

    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vexlor
