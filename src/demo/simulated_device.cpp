#include "demo/simulated_device.h"

#include "demo/demo_pty.h"
#include "demo/device_responder.h"
#include "demo/device_stream.h"

namespace vexlor::demo {

namespace {
// Quiet time after which bytes without a line end are answered anyway.
constexpr std::chrono::milliseconds kIdleAnswer{150};
// The first emission comes soon after start so a new monitor sees traffic at once.
constexpr std::chrono::milliseconds kFirstEmission{100};
} // namespace

void runSimulatedDevice(DemoPty &pty, int stopFd, std::uint32_t seed) {
    using Clock = std::chrono::steady_clock;
    SensorModel sensors(seed);
    DeviceStream stream(sensors);
    DeviceResponder responder(sensors);

    auto nextEmission = Clock::now() + kFirstEmission;
    auto idleAnswer = Clock::time_point::max();
    std::uint8_t buffer[256];
    for (;;) {
        const auto wake = pty.wait(stopFd, std::min(nextEmission, idleAnswer));
        if (wake == DemoPty::Wake::Stop) {
            return;
        }
        auto now = Clock::now();
        if (wake == DemoPty::Wake::Input) {
            const std::size_t got = pty.readAvailable(buffer, sizeof buffer);
            pty.send(responder.receive(buffer, got));
            idleAnswer = responder.hasPending() ? now + kIdleAnswer : Clock::time_point::max();
        }
        if (now >= idleAnswer) {
            pty.send(responder.flushIdle());
            idleAnswer = Clock::time_point::max();
        }
        if (now >= nextEmission) {
            pty.dropStaleBacklog(kStaleBacklog);
            const Emission emission = stream.next();
            pty.send(emission.bytes);
            nextEmission = now + emission.pause;
        }
    }
}

} // namespace vexlor::demo
