/*
 * Plays the requesting side: one loop waits for input or the next due time, drains what has
 * arrived, and sends a randomly chosen request when it is due. A single seeded engine decides both
 * the requests and the gaps between them.
 */
#include "demo/simulated_host.h"

#include <array>
#include <chrono>
#include <string>

#include "demo/demo_frame.h"
#include "demo/demo_modbus.h"
#include "demo/demo_pty.h"
#include "demo/simulated_device.h"

namespace vexlor::demo {

namespace {
constexpr std::chrono::milliseconds kFirstRequest{150};
constexpr int kShortestGapMs = 350;
constexpr int kLongestGapMs = 800;
} // namespace

std::vector<std::uint8_t> nextHostRequest(std::mt19937 &random) {
    static constexpr std::array<const char *, 6> kCommands = {
        "PING\r\n", "READ TEMP\r\n", "READ HUM\r\n", "READ PRS\r\n", "STATUS?\r\n", "ID?\r\n"};
    // Twelve equal picks: 0 to 2 send a poll frame, 3 to 8 one text command each, and 9 to 11 a
    // Modbus request. Pick 3 maps to index 0, "PING", and pick 8 to index 5, "ID?", so a longer
    // command list needs these limits moved.
    const int pick = std::uniform_int_distribution<int>(0, 11)(random);
    if (pick < 3) {
        return encodeFrame({kFramePollRequest, {}});
    }
    if (pick >= 9) {
        return nextModbusPoll(random);
    }
    const std::string command = kCommands.at(static_cast<std::size_t>(pick - 3));
    return {command.begin(), command.end()};
}

void runSimulatedHost(DemoPty &pty, int stopFd, std::uint32_t seed) {
    using Clock = std::chrono::steady_clock;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> gap(kShortestGapMs, kLongestGapMs);

    auto nextRequest = Clock::now() + kFirstRequest;
    std::uint8_t buffer[256];
    for (;;) {
        const auto wake = pty.wait(stopFd, nextRequest);
        if (wake == DemoPty::Wake::Stop) {
            return;
        }
        if (wake == DemoPty::Wake::Input) {
            // The host only listens; what the device said has been seen by the monitor already.
            pty.readAvailable(buffer, sizeof buffer);
        }
        const auto now = Clock::now();
        // Input may wake the loop early. The due time then stays as it was, so steady device
        // traffic cannot postpone the next request.
        if (now >= nextRequest) {
            pty.dropStaleBacklog(kStaleBacklog);
            pty.send(nextHostRequest(random));
            nextRequest = now + std::chrono::milliseconds(gap(random));
        }
    }
}

} // namespace vexlor::demo
