// A capture whose thread the system refuses (no address space left for its stack): the TSerial
// is made all the same, says why, and stops and goes like any other, without an abort.

#include "capture/capture_control.h"
#include "capture/log_room_notes.h"
#include "capture/serial.h"
#include "support/refused_threads.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <memory>

namespace vexlor {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(CaptureThreadStart, ARefusedThreadIsAnErrorWithAReasonAndTheNextStartWorks) {
    if (kSanitized) {
        GTEST_SKIP() << "sanitizers reserve their own shadow address space and start threads "
                        "their own way";
    }
    CaptureSlot slot;
    slot.maxLogSize = 4 * kLogStep;
    {
        test::RefusedThreads refused;
        ASSERT_TRUE(refused.ok());
        StartCapture(slot, {});
    }
    TSerial &serial = *slot.SerialThread;
    EXPECT_FALSE(serial.started());
    EXPECT_EQ(serial.startError().value(), EAGAIN) << serial.startError().message();
    EXPECT_TRUE(serial.finished());
    // Its log is there (the thread was what failed, not the memory), and the note names why.
    EXPECT_GT(serial.log().size(), 0);
    const std::string note = captureThreadNote(serial);
    EXPECT_NE(note.find("the capture cannot start"), std::string::npos) << note;
    EXPECT_NE(note.find(serial.startError().message()), std::string::npos) << note;

    // Stopping it waits for no loop; a new capture in a process with room starts as usual.
    serial.stop();
    StartCapture(slot, {});
    EXPECT_TRUE(slot.SerialThread->started());
    EXPECT_TRUE(captureThreadNote(*slot.SerialThread).empty());
    EXPECT_FALSE(slot.SerialThread->finished());
    slot.SerialThread->stop();
    EXPECT_TRUE(slot.SerialThread->finished());
}

} // namespace
} // namespace vexlor
