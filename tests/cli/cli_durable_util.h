#pragma once
// What the vexlor-cli durability tests share: a session file's bytes of one direction as the
// window's loader reads them, a wait for a growing file to hold given bytes, byte patterns (the
// burst a held-off thru port must keep whole among them), and the fixture with a device behind
// COM3.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "capture/capture_log.h"
#include "cli_test_files.h"
#include "sessionfile/session_file.h"
#include "support/pty_pair.h"

namespace vexlor::test {

inline constexpr int kGenerousMs = 20000;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// The bytes of one direction (tag: LogIn, LogOut) of a session file, in log order, as the
// window's loader reads it; nullopt when it does not load.
inline std::optional<std::string> bytesLogged(const std::string &path, std::uint8_t tag) {
    if (!exists(path)) {
        return std::nullopt;
    }
    CaptureLog log;
    const LoadResult result = loadSession(path, log);
    if (result.status != LoadStatus::Ok) {
        return std::nullopt;
    }
    std::string bytes;
    const LogView v = log.view();
    for (std::int32_t i = 0; i < v.entries(); ++i) {
        if (v.data[2 * i] == tag) {
            bytes += static_cast<char>(v.data[2 * i + 1]);
        }
    }
    return bytes;
}

// The received bytes of a session file; nullopt when it does not load.
inline std::optional<std::string> receivedIn(const std::string &path) {
    return bytesLogged(path, LogIn);
}

// Waits until the file loads with exactly the expected received bytes.
inline bool waitForContent(const std::string &path, const std::string &expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (receivedIn(path) == expected) {
            return true;
        }
        // Polling a file that another process writes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

inline std::string pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
    }
    return bytes;
}

// Far more than a pseudo-terminal holds on its way to a reader (some 64 KB), and less than the
// monitor's forwarding buffer, so that every byte is captured while a thru port is held off.
// Letters only: under the xon-xoff handshake the control bytes would start and stop the line.
inline std::string heldOffBurst() {
    std::string bytes(256 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

class CliDurable : public ::testing::Test {
protected:
    PtyPair device; // behind COM3
    ScopedComMapping com3{3, device.devicePath()};
    ScratchDir dir;
};

} // namespace vexlor::test
