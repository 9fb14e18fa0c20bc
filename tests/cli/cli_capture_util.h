#pragma once
// What the vexlor-cli capture tests share: a session file loaded as the window loads it, the
// --dump output read back as log entries, and the fixture with a device behind COM3 and its host
// behind COM4 (pseudo-terminal pairs, or the Wine session's COM pairs).

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture_log.h"
#include "cli_test_files.h"
#include "sessionfile/session_file.h"
#include "support/pty_pair.h"

namespace vexlor::test {

inline constexpr int kGenerousMs = 20000;

struct Loaded {
    std::unique_ptr<CaptureLog> storage = std::make_unique<CaptureLog>();
    LoadResult result;
    LogView log() const { return storage->view(); }
    // The bytes of one direction, in log order.
    std::string bytes(bool received) const {
        std::string out;
        const LogView v = log();
        for (std::int32_t i = 0; i < v.entries(); ++i) {
            if ((v.data[2 * i] == LogIn) == received) {
                out += static_cast<char>(v.data[2 * i + 1]);
            }
        }
        return out;
    }
};

inline Loaded load(const std::string &path) {
    Loaded loaded;
    loaded.result = loadSession(path, *loaded.storage);
    EXPECT_EQ(loaded.result.status, LoadStatus::Ok) << path;
    return loaded;
}

// Entries as --dump printed them: one (tag, byte) pair per hex cell. The lines of line events
// ("— DTR off —") are not entries.
inline std::vector<std::uint8_t> parseDump(const std::string &text) {
    std::vector<std::uint8_t> log;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string arrow;
        words >> arrow;
        if (arrow != "<<<" && arrow != ">>>") {
            continue;
        }
        const std::uint8_t tag = arrow == "<<<" ? LogIn : LogOut;
        std::string cell;
        while (words >> cell) {
            log.push_back(tag);
            log.push_back(static_cast<std::uint8_t>(std::stoi(cell, nullptr, 16)));
        }
    }
    return log;
}

class CliCapture : public ::testing::Test {
protected:
    PtyPair device; // behind COM3
    PtyPair host;   // behind COM4
    ScopedComMapping com3{3, device.devicePath()};
    ScopedComMapping com4{4, host.devicePath()};
    ScratchDir dir;
};

} // namespace vexlor::test
