// Answers and sends over a real port: a pseudo-terminal stands in for COM1, its far end for the
// device that asks and checks the answers.

#include "capture/capture_control.h"
#include "capture/port_session.h"
#include "capture/send_handoff.h"
#include "capture/serial.h"
#include "sequence/answer_engine.h"
#include "sequence/sequence_driver.h"
#include "sequence/sequence_file.h"
#include "support/pty_pair.h"

#include "capture/capture_test_util.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <thread>

namespace vexlor {
namespace {

using test::bytesOf;
using test::bytesTagged;
using test::eventually;
using test::kReceiveMs;

// Gives each test a running capture on a pseudo-terminal. The order of the members matters: com1
// is built from the device's path and session from view, so both sources must be declared first
// and are destroyed last.
class AnswersOverPty : public ::testing::Test {
protected:
    test::PtyPair device; // behind COM1
    test::ScopedComMapping com1{1, device.devicePath()};
    test::RecordingView view;
    PortSession session{view};
    CaptureSlot slot;

    // StartCapture has to come first, because serial() reads the thread it puts in the slot and
    // the ports are opened on that thread. If the assertion fails, the test body does not run.
    void SetUp() override {
        StartCapture(slot, {});
        view.show(session.OpenPorts(serial(), test::config(PortSelection{})));
        ASSERT_TRUE(serial().active());
    }
    // Runs even when an assertion ended the test early, so the capture is stopped while the
    // session and the device still exist.
    void TearDown() override { view.show(StopCapture(slot, session, {})); }
    // Dereferences the slot's thread unchecked, so call it only between StartCapture and
    // StopCapture.
    TSerial &serial() { return *slot.SerialThread; }

    // Parses the rules, hands the engine to the capture and returns the same engine, so that a
    // test can read its hits. Text with errors is reported as a failure but does not stop the
    // test.
    std::shared_ptr<AnswerEngine> answers(std::string_view text) {
        const SequenceFileRead read = parseSequenceText(text);
        EXPECT_TRUE(read.errors.empty());
        auto engine = std::make_shared<AnswerEngine>(read.set);
        EXPECT_TRUE(engine->problems().empty());
        serial().setAnswers(engine);
        return engine;
    }
};

TEST_F(AnswersOverPty, EveryPingGetsItsPongInOrderAndTheLogHoldsBoth) {
    auto engine = answers("item Pong = text:PONG\\r\\n\n"
                          "answer text:PING\\r\\n => Pong\n");
    // Each request waits for the answer to the one before, so two are never under way at once. The
    // strict alternation checked in the log below depends on this.
    constexpr int kRounds = 1000;
    // Declared outside the loop so that the number of good rounds survives the break.
    int answered = 0;
    for (; answered < kRounds; ++answered) {
        device.send(std::string("PING\r\n"));
        const auto got = device.receive(6, kReceiveMs);
        if (got != bytesOf("PONG\r\n")) {
            ADD_FAILURE() << "round " << answered << " got " << got.size() << " bytes";
            break;
        }
    }
    EXPECT_EQ(answered, kRounds);
    EXPECT_EQ(engine->hits(0), static_cast<std::uint64_t>(kRounds));
    // An entry takes two bytes, a tag and the data byte. A round logs 6 bytes in and 6 out, so 12
    // entries or 24 bytes. The device can have its answer before the log is complete, hence the
    // wait.
    ASSERT_TRUE(eventually([&] { return serial().log().length() == 2 * 12 * kRounds; }));
    std::string in;
    std::string out;
    for (int i = 0; i < kRounds; ++i) {
        in += "PING\r\n";
        out += "PONG\r\n";
    }
    EXPECT_EQ(bytesTagged(serial(), LogIn), bytesOf(in));
    EXPECT_EQ(bytesTagged(serial(), LogOut), bytesOf(out));
    // Each answer is logged after the request it answers: the log alternates.
    const LogView log = serial().view();
    for (std::int32_t e = 0; e < log.entries(); ++e) {
        // Entries 0 to 5 give 0 and are the request, 6 to 11 give 1 and are the answer, 12 to 17
        // give 2 and are the next request.
        const bool wantIn = (e / 6) % 2 == 0;
        // An assertion stops at the first wrong entry; otherwise one shift could report thousands.
        ASSERT_EQ(log.data[2 * e], wantIn ? LogIn : LogOut) << "entry " << e;
    }
    EXPECT_EQ(serial().answersSent(), static_cast<std::uint64_t>(kRounds));
}

TEST_F(AnswersOverPty, OurOwnTransmittedBytesNeverTriggerAnAnswer) {
    // The answer contains its own match: were it matched, it would answer itself for ever.
    auto engine = answers("item Echo = text:PING PING\n"
                          "answer text:PING => Echo\n");
    device.send(std::string("PING"));
    EXPECT_EQ(device.receive(9, kReceiveMs), bytesOf("PING PING"));
    // A typed send holding the match is not answered either.
    SendHandoff handoff;
    handoff.add(bytesOf("PING"));
    // add only queues the bytes; feed passes them on to the capture thread.
    handoff.feed(serial());
    EXPECT_EQ(device.receive(4, kReceiveMs), bytesOf("PING"));
    ASSERT_TRUE(eventually([&] { return serial().log().length() == 2 * (4 + 9 + 4); }));
    // Nothing more comes: one more request proves the line is quiet and in order.
    device.send(std::string("PING"));
    EXPECT_EQ(device.receive(9, kReceiveMs), bytesOf("PING PING"));
    // Only the two requests from the device count. Each answer holds PING twice and the typed send
    // once, and none of these adds a hit.
    EXPECT_EQ(engine->hits(0), 2u);
}

TEST_F(AnswersOverPty, AnAnswerWaitsForTheEndOfALongTypedSend) {
    auto engine = answers("item Ack = text:<ACK>\n"
                          "answer text:? => Ack\n");
    // A typed send of many blocks; the request arrives while it goes out.
    const std::vector<std::uint8_t> typed(4000, 'T');
    SendHandoff handoff;
    handoff.add(typed);
    handoff.feed(serial());
    device.send(std::string("?"));
    std::vector<std::uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReceiveMs);
    // The target is 4000 typed bytes plus the 5 of "<ACK>". The deadline ends the loop if bytes
    // are lost, and the comparison below then fails instead of the test hanging.
    while (got.size() < typed.size() + 5 && std::chrono::steady_clock::now() < deadline) {
        handoff.feed(serial()); // the host's part: the next block when the queue is free
        // A short wait for a single byte, so that feed gets its turn often.
        const auto more = device.receive(1, 5);
        got.insert(got.end(), more.begin(), more.end());
    }
    std::vector<std::uint8_t> want = typed;
    const auto ack = bytesOf("<ACK>");
    want.insert(want.end(), ack.begin(), ack.end());
    // Comparing the whole stream shows that the answer came after the last T and not between two
    // blocks.
    EXPECT_EQ(got, want);
}

TEST_F(AnswersOverPty, AFileThatVanishesMidSendEndsWithAnErrorAndTheCaptureGoesOn) {
    // The process id keeps test runs at the same time out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vexlor-sendfile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "firmware.txt").string();
    {
        // The enclosing block closes the stream, so all the lines are written out before the
        // driver opens the file.
        std::ofstream file(path);
        for (int i = 0; i < 100; ++i) {
            file << "line " << i << "\n";
        }
    }
    SendHandoff handoff;
    SequenceDriver driver(serial(), handoff);
    // A line at a time, with a pause between lines long enough to remove the file meanwhile.
    ASSERT_EQ(driver.startFile(path, {200, true}), "");
    // No tick has run yet: startFile itself gets the first line on its way.
    EXPECT_EQ(device.receive(7, kReceiveMs), bytesOf("line 0\n"));
    // Falls within the 200 ms pause after the first line, so the driver meets the missing file
    // when it goes on to the next.
    std::filesystem::remove(path);
    ASSERT_TRUE(eventually([&] {
        // The driver moves on only when ticked, so the condition that is polled also does the
        // ticking.
        driver.tick();
        return driver.fileStatus().state != FileSendStatus::State::Sending;
    }));
    const FileSendStatus &status = driver.fileStatus();
    EXPECT_EQ(status.state, FileSendStatus::State::Failed);
    EXPECT_EQ(status.sent, 7u);
    EXPECT_NE(status.error.find("firmware.txt"), std::string::npos) << status.error;
    EXPECT_NE(status.error.find("gone"), std::string::npos) << status.error;
    // The capture goes on: the device's bytes are still recorded.
    device.send(std::string("still here"));
    ASSERT_TRUE(eventually([&] { return bytesTagged(serial(), LogIn) == bytesOf("still here"); }));
    EXPECT_TRUE(serial().active());
    std::filesystem::remove_all(dir);
}

TEST_F(AnswersOverPty, ACancelledFileSendStopsAndSendsNothingMore) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vexlor-sendfile3-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "slow.txt").string();
    {
        std::ofstream file(path);
        for (int i = 0; i < 50; ++i) {
            file << "row" << i << "\n";
        }
    }
    SendHandoff handoff;
    SequenceDriver driver(serial(), handoff);
    ASSERT_EQ(driver.startFile(path, {100, true}), "");
    EXPECT_EQ(device.receive(5, kReceiveMs), bytesOf("row0\n"));
    // Cancelled during the 100 ms pause, with one line sent and the second not yet due.
    driver.cancelFile();
    EXPECT_EQ(driver.fileStatus().state, FileSendStatus::State::Cancelled);
    EXPECT_EQ(driver.fileStatus().sent, 5u);
    EXPECT_EQ(handoff.waiting(), 0u);
    // Ticks after the cancel send nothing: the next line was due 100 ms later.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    std::vector<std::uint8_t> more;
    // 300 ms spans three line intervals, and the ticks go on, so a file send that was still alive
    // would show itself here.
    while (std::chrono::steady_clock::now() < until) {
        driver.tick();
        const auto got = device.receive(1, 10);
        more.insert(more.end(), got.begin(), got.end());
    }
    EXPECT_TRUE(more.empty());
    std::filesystem::remove_all(dir);
}

TEST_F(AnswersOverPty, AFileIsSentWholeWithItsProgressAndARepeatIsPacedByTheLine) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vexlor-sendfile2-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "blob.bin").string();
    const auto blob = test::sequence(3000, 5);
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char *>(blob.data()),
                   static_cast<std::streamsize>(blob.size()));
    }
    SendHandoff handoff;
    SequenceDriver driver(serial(), handoff);
    // An empty string means that the send has started; any other text is the reason why not.
    ASSERT_EQ(driver.startFile(path), "");
    EXPECT_NE(driver.startFile(path), ""); // one at a time
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(eventually([&] {
        driver.tick();
        // Reading on each pass keeps the pseudo-terminal's limited buffer from filling up while
        // the file goes out.
        const auto more = device.receive(1, 1);
        got.insert(got.end(), more.begin(), more.end());
        return driver.fileStatus().state == FileSendStatus::State::Done;
    }));
    // Done can be reported before the device has read the last bytes, so the remainder is
    // collected here.
    const auto rest = device.receive(blob.size() - got.size(), kReceiveMs);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, blob);
    EXPECT_EQ(driver.fileStatus().sent, blob.size());
    EXPECT_EQ(driver.fileStatus().total, blob.size());

    // A repeat every 1 ms of 200 bytes, 20 copies: never more than one copy waits for the line.
    SendItem item;
    item.name = "Burst";
    item.body = std::string(200, 'B');
    item.repeat = {1, 20};
    ASSERT_FALSE(driver.startRepeat(item).failed());
    std::size_t received = 0;
    ASSERT_TRUE(eventually([&] {
        driver.tick();
        // waiting counts bytes, so 200 is one copy. At 1 ms the repeat is due far more often than
        // the line may take a copy, and a second one must not pile up.
        EXPECT_LE(handoff.waiting(), 200u);
        received += device.receive(1, 1).size();
        return !driver.repeating("Burst");
    }));
    // Copies held back by the line are sent late and not skipped: all 20 * 200 = 4000 bytes have
    // to arrive.
    received += device.receive(20 * 200 - received, kReceiveMs).size();
    EXPECT_EQ(received, 20u * 200u);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vexlor
