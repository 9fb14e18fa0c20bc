#include "capture/command_gate.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace vexlor {
namespace {

TEST(CommandGate, CommandsArrivingDuringACommandRunAfterItInOrder) {
    CommandGate gate;
    std::string trace;
    gate.run([&] {
        trace += "a(";
        // A wait inside "a" processes messages, which deliver two more commands.
        gate.run([&] { trace += "b"; });
        gate.run([&] {
            trace += "c";
            gate.run([&] { trace += "d"; });
        });
        EXPECT_TRUE(gate.busy());
        trace += ")";
    });
    EXPECT_EQ(trace, "a()bcd");
    EXPECT_FALSE(gate.busy());
}

TEST(CommandGate, DiscardDropsCommandsNotYetStarted) {
    CommandGate gate;
    int ran = 0;
    gate.run([&] {
        gate.run([&] { ++ran; });
        gate.discardPending();
    });
    EXPECT_EQ(ran, 0);
    gate.run([&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

} // namespace
} // namespace vexlor

namespace vexlor {
namespace {

TEST(CommandGate, ACommandThatDestroysTheGateEndsItWithoutTouchingIt) {
    auto gate = std::make_unique<CommandGate>();
    int ran = 0;
    gate->run([&] {
        gate->run([&] { ++ran; }); // queued behind the running command
        gate.reset();              // the owner goes away inside its own command
    });
    EXPECT_EQ(gate, nullptr);
    EXPECT_EQ(ran, 0); // the queued command died with its gate
}

} // namespace
} // namespace vexlor
