#pragma once
// A capture engine for the length of one test, as the window holds it: the slot with its TSerial,
// the port session that opens the ports, and a view that records what the session says. A
// fixture inherits it (beside whatever provides its ports), calls startCapture() once its ports
// are there, and the engine is stopped after the test, what stopping says recorded too. The
// engine is stopped in TearDown(), before any fixture member goes, so the order of the members
// does not matter to it.

#include "capture/capture_control.h"
#include "capture/port_session.h"
#include "capture/serial.h"
#include "capture_test_util.h"

#include <gtest/gtest.h>

namespace vexlor::test {

class RunningCapture : public ::testing::Test {
protected:
    void startCapture() { StartCapture(slot, {}); }
    // A fixture whose SetUp() stopped before startCapture() (a skip, a failed check) has no
    // engine to stop.
    void TearDown() override {
        if (slot.SerialThread != nullptr) {
            view.show(StopCapture(slot, session, {}));
        }
    }
    TSerial &serial() { return *slot.SerialThread; }

    RecordingView view;
    PortSession session{view};
    CaptureSlot slot;
};

} // namespace vexlor::test
