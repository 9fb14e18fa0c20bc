// The capture's main loop sleeps in StopSignals::waitFor on the stop requests and the capture
// thread's signal together, with no time limit of its own to fall back on: the thread's signal
// alone must end the wait.

#include "cli/stop_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vexlor::cli {
namespace {

TEST(StopSignals, AWaitEndsWhenTheCaptureThreadSignals) {
    StopSignals signals;
    ASSERT_TRUE(signals.ok());
    HostSignal wake;
    ASSERT_TRUE(wake.waitable());
    // Far longer than the test may take: a wait that did not include the signal would run it out.
    constexpr std::chrono::minutes kLong{2};
    for (int round = 0; round < 3; ++round) {
        std::thread capture([&wake] { wake.notify(); });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(signals.waitFor(kLong, wake)) << "no stop request was made";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1)) << round;
        capture.join();
        EXPECT_TRUE(wake.signalled());
        wake.drain(); // as the loop does before it looks at the log and sleeps again
    }
}

} // namespace
} // namespace vexlor::cli
