// The capture loop against scripted ports: order and tags of entries, forwarding, the send queue
// with failed and short writes, growth and the cap, and the quiescence the host relies on.

#include "capture/send_handoff.h"
#include "capture/serial.h"
#include "support/fake_serial_port.h"

#include "capture_test_util.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace vexlor {
namespace {

using test::bytesTagged;
using test::entriesOf;
using test::Entry;
using test::eventually;
using test::FakeFaults;
using test::FakePort;
using test::sequence;

// A TSerial and fake ports, opened up front and handed to the loop by activate() as OpenPorts
// does; quiesce() takes them back as ClosePorts does, so that activate() can hand them over again.
struct Rig {
    explicit Rig(bool withThru, std::int32_t maxLogSize = kMaxLogSize)
        : serial(maxLogSize) {
        PortError error;
        ports.port = FakePort::open(port, error);
        if (withThru) {
            ports.thru = FakePort::open(thru, error);
        }
    }

    void activate() { serial.attachPorts(std::move(ports.port), std::move(ports.thru)); }

    void publishSend(const std::vector<std::uint8_t> &bytes) {
        ASSERT_EQ(serial.postSend(bytes), bytes.size());
    }

    // What ClosePorts does to the loop: afterwards the pass in progress has ended.
    void quiesce() {
        ports = serial.detachPorts();
        ASSERT_FALSE(serial.active());
    }

    std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
    std::shared_ptr<FakePort> thru = std::make_shared<FakePort>();
    TSerial serial;
    TSerial::Ports ports;
};

TEST(CaptureLoop, NewObjectStartsEmptyWithOneStepOfLog) {
    TSerial serial;
    EXPECT_NE(serial.log().data(), nullptr);
    EXPECT_EQ(serial.log().length(), 0);
    EXPECT_EQ(serial.log().size(), 64000);
    EXPECT_EQ(serial.queuedSend().size(), 0u);
    EXPECT_FALSE(serial.active());
    EXPECT_FALSE(serial.stopRequested());
    EXPECT_FALSE(serial.hasPort());
    EXPECT_FALSE(serial.hasThru());
    // The committed step is writable from the first byte to the last.
    serial.log().data()[0] = 0xAA;
    serial.log().data()[63999] = 0x55;
    EXPECT_EQ(serial.log().data()[63999], 0x55);
}

TEST(CaptureLoop, OnePassLogsMonitoredThenThruThenQueuedBytes) {
    Rig rig(true);
    // Log length seen by each write as it happens: forwarding comes after the logging.
    std::vector<std::int32_t> lenAtThruWrite;
    std::vector<std::int32_t> lenAtPortWrite;
    rig.thru->setWriteHook(
        [&](const auto &) { lenAtThruWrite.push_back(rig.serial.log().length()); });
    rig.port->setWriteHook(
        [&](const auto &) { lenAtPortWrite.push_back(rig.serial.log().length()); });

    // All input is in place before the first active pass, so that pass sees all of it.
    rig.port->queueInput({0x41, 0x42, 0x43});
    rig.thru->queueInput({0x0D, 0x0A});
    rig.publishSend({0x10, 0x11, 0x12, 0x13});
    rig.activate();
    ASSERT_TRUE(eventually([&] { return rig.serial.sendQueueFree(); }));

    std::vector<Entry> expected = {{1, 0x41}, {1, 0x42}, {1, 0x43}, {2, 0x0D}, {2, 0x0A},
                                   {2, 0x10}, {2, 0x11}, {2, 0x12}, {2, 0x13}};
    EXPECT_EQ(entriesOf(rig.serial), expected);

    auto thruWrites = rig.thru->writes();
    ASSERT_EQ(thruWrites.size(), 1u);
    EXPECT_EQ(thruWrites[0].data, (std::vector<std::uint8_t>{0x41, 0x42, 0x43}));
    auto portWrites = rig.port->writes();
    ASSERT_EQ(portWrites.size(), 2u);
    EXPECT_EQ(portWrites[0].data, (std::vector<std::uint8_t>{0x0D, 0x0A}));
    EXPECT_EQ(portWrites[1].data, (std::vector<std::uint8_t>{0x10, 0x11, 0x12, 0x13}));
    EXPECT_EQ(lenAtThruWrite, (std::vector<std::int32_t>{6}));
    EXPECT_EQ(lenAtPortWrite, (std::vector<std::int32_t>{10, 10}));
}

TEST(CaptureLoop, WithoutThruPortReceivedBytesAreOnlyLogged) {
    Rig rig(false);
    rig.port->queueInput({0x41, 0x42});
    rig.activate();
    ASSERT_TRUE(eventually([&] { return rig.serial.log().length() == 4; }));
    rig.quiesce();
    LogView view = rig.serial.view();
    EXPECT_EQ(std::vector<std::uint8_t>(view.data, view.data + view.length),
              (std::vector<std::uint8_t>{0x01, 0x41, 0x01, 0x42}));
    EXPECT_TRUE(rig.port->writes().empty());
}

TEST(CaptureLoop, FailedForwardingWritesStillLeaveTheEntries) {
    Rig rig(true);
    FakeFaults failing;
    failing.write = EIO;
    rig.port->setFaults(failing);
    rig.thru->setFaults(failing);
    rig.port->queueInput({0x41});
    rig.thru->queueInput({0x0D});
    rig.activate();
    ASSERT_TRUE(eventually([&] { return rig.serial.log().length() == 4; }));
    rig.quiesce();
    EXPECT_EQ(entriesOf(rig.serial), (std::vector<Entry>{{1, 0x41}, {2, 0x0D}}));
    EXPECT_EQ(rig.thru->writes().size(), 1u);
    EXPECT_EQ(rig.port->writes().size(), 1u);
}

// Step 5 of a pass: what the write of the queue reports decides what is logged; the queue is
// handed back in every case.
TEST(CaptureLoop, SendQueueLogsWhatTheWriteReports) {
    struct Case {
        const char *name;
        int queued;
        FakeFaults faults;
        int logged;
    };
    FakeFaults shortWrite;
    shortWrite.writeLimit = 6;
    FakeFaults failedWrite;
    failedWrite.write = EIO;
    FakeFaults nothingWritten;
    nothingWritten.writeLimit = 0;
    const Case cases[] = {
        {"whole", 10, {}, 10},
        {"full queue", 256, {}, 256},
        {"short", 10, shortWrite, 6},
        {"failed", 10, failedWrite, 0},
        {"none written", 10, nothingWritten, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(false);
        rig.port->setFaults(c.faults);
        auto queued = sequence(static_cast<std::size_t>(c.queued), 3);
        rig.publishSend(queued);
        rig.activate();
        ASSERT_TRUE(eventually([&] { return rig.serial.sendQueueFree(); }));

        auto writes = rig.port->writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].data, queued);
        std::vector<std::uint8_t> first(queued.begin(), queued.begin() + c.logged);
        EXPECT_EQ(bytesTagged(rig.serial, LogOut), first);
        EXPECT_EQ(rig.serial.log().length(), 2 * c.logged);
    }
}

TEST(CaptureLoop, InactiveLoopLeavesPortsAndQueueAlone) {
    Rig rig(true);
    rig.port->queueInput({1, 2, 3});
    rig.publishSend({9, 8, 7});
    // Many inactive passes (each sleeps about 1 ms).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.serial.queuedSend().size(), 3u);
    EXPECT_EQ(rig.port->pendingInput(), 3u);
    EXPECT_TRUE(rig.port->writes().empty());
    EXPECT_EQ(rig.serial.log().length(), 0);

    // The pending queue goes out on the first active pass.
    rig.activate();
    ASSERT_TRUE(eventually([&] { return rig.serial.sendQueueFree(); }));
    EXPECT_EQ(rig.port->written(), (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_EQ(entriesOf(rig.serial),
              (std::vector<Entry>{{1, 1}, {1, 2}, {1, 3}, {2, 9}, {2, 8}, {2, 7}}));
}

TEST(CaptureLoop, QuiescentAfterActiveClearedAndIdleSeen) {
    Rig rig(true);
    rig.activate();
    rig.port->queueInput({1});
    ASSERT_TRUE(eventually([&] { return rig.serial.log().length() == 2; }));
    rig.quiesce();
    rig.port->queueInput({2, 3});
    rig.thru->queueInput({4});
    rig.publishSend({5});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.serial.log().length(), 2);
    EXPECT_EQ(rig.port->pendingInput(), 2u);
    EXPECT_EQ(rig.thru->pendingInput(), 1u);
    EXPECT_EQ(rig.serial.queuedSend().size(), 1u);
}

// The last step of a pass and the room made within a pass. The host sets LogLen as the session
// loader does, under quiescence, to put the log at the edge of its first step.
TEST(CaptureLoop, GrowthKeepsTheMarginAndMakesRoomWithinAPass) {
    struct Case {
        const char *name;
        std::int32_t startLen;
        int monitored, thru, queued; // bytes in the one pass
        std::int32_t size;           // LogSize afterwards
    };
    const Case cases[] = {
        {"ends with 256 free", 63742, 1, 0, 0, 64000},
        {"ends with 254 free", 63744, 1, 0, 0, 128000},
        // 576 bytes arrive in one pass with only 256 free: room is made before the appends.
        {"full pass at the margin", 63744, 16, 16, 256, 128000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(true);
        std::memset(rig.serial.log().data(), LogIn, static_cast<std::size_t>(c.startLen));
        rig.serial.log().setLength(c.startLen);
        auto in = sequence(static_cast<std::size_t>(c.monitored), 1);
        auto thru = sequence(static_cast<std::size_t>(c.thru), 2);
        auto queued = sequence(static_cast<std::size_t>(c.queued), 3);
        rig.port->queueInput(in);
        rig.thru->queueInput(thru);
        if (!queued.empty()) {
            rig.publishSend(queued);
        }
        std::int32_t endLen = c.startLen + 2 * (c.monitored + c.thru + c.queued);
        rig.activate();
        ASSERT_TRUE(eventually([&] { return rig.serial.log().length() == endLen; }));
        rig.quiesce();

        EXPECT_EQ(rig.serial.log().size(), c.size);
        // The entries of the pass, in order, right after the preset bytes.
        std::vector<Entry> expected;
        for (auto b : in) {
            expected.emplace_back(LogIn, b);
        }
        for (auto b : thru) {
            expected.emplace_back(LogOut, b);
        }
        for (auto b : queued) {
            expected.emplace_back(LogOut, b);
        }
        auto all = entriesOf(rig.serial);
        std::vector<Entry> tail(all.begin() + c.startLen / 2, all.end());
        EXPECT_EQ(tail, expected);
    }
}

// Long traffic in every direction while another thread reads the log as the view and the export
// do: the storage never moves, and no reader ever sees half an entry or a byte out of sequence.
TEST(CaptureLoop, GrowsOverManyStepsUnderAConcurrentReader) {
    constexpr std::size_t kEach = 160000; // per source: 3 sources, 960000 log bytes, 15 steps
    Rig rig(true);
    // Thru bytes stay below 128 and sent bytes above, so a LogOut byte names its source.
    auto banded = [](std::size_t count, unsigned low) {
        std::vector<std::uint8_t> out(count);
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<std::uint8_t>(low + (i * 7) % 127);
        }
        return out;
    };
    const auto in = sequence(kEach, 11);
    const auto thru = banded(kEach, 0);
    const auto sent = banded(kEach, 128);
    rig.port->queueInput(in);
    rig.thru->queueInput(thru);
    const std::uint8_t *const base = rig.serial.log().data();

    std::atomic<bool> stopReading{false};
    std::string readerFault;
    std::atomic<std::size_t> viewsTaken{0};
    std::atomic<bool> readAll{false}; // the reader has checked the whole log
    std::thread reader([&] {
        // LogOut entries are thru bytes and sent bytes, interleaved by pass; each source's
        // bytes must continue its own sequence.
        std::size_t inSeen = 0, thruSeen = 0, sentSeen = 0;
        std::int32_t checked = 0;
        while (!stopReading.load() && readerFault.empty()) {
            LogView view = rig.serial.view();
            ++viewsTaken;
            std::int32_t size = rig.serial.log().size();
            if (view.data != base) {
                readerFault = "the log moved";
            } else if (view.length % 2 != 0 || view.length < checked || view.length > size) {
                readerFault = "bad length " + std::to_string(view.length);
            }
            for (std::int32_t i = checked; readerFault.empty() && i < view.length; i += 2) {
                std::uint8_t tag = view.data[i], byte = view.data[i + 1];
                if (tag == LogIn && inSeen < kEach && byte == in[inSeen]) {
                    ++inSeen;
                } else if (tag == LogOut && byte < 128 && thruSeen < kEach &&
                           byte == thru[thruSeen]) {
                    ++thruSeen;
                } else if (tag == LogOut && byte >= 128 && sentSeen < kEach &&
                           byte == sent[sentSeen]) {
                    ++sentSeen;
                } else {
                    readerFault = "unexpected entry at " + std::to_string(i);
                }
            }
            checked = view.length;
            if (checked == static_cast<std::int32_t>(6 * kEach)) {
                readAll.store(true);
            }
            std::this_thread::yield();
        }
    });

    // The reader looks before the first append and again after the last: the log grows, step
    // by step, under a reader however fast the loop runs.
    EXPECT_TRUE(eventually([&] { return viewsTaken.load() > 0; }));
    rig.activate();
    // The send line's producer: 256-byte blocks, each waiting for the previous one.
    EXPECT_EQ(test::handOffAll(rig.serial, sent), kEach);
    ASSERT_TRUE(eventually(
        [&] { return rig.serial.log().length() == static_cast<std::int32_t>(6 * kEach); }, 120000));
    EXPECT_TRUE(eventually([&] { return readAll.load() || !readerFault.empty(); }, 120000));
    rig.quiesce();
    stopReading.store(true);
    reader.join();

    EXPECT_EQ(readerFault, "");
    EXPECT_GT(viewsTaken.load(), 1u);
    EXPECT_EQ(rig.serial.log().data(), base);
    EXPECT_EQ(rig.serial.log().size(), 16 * 64000); // 960000 used needs 15 steps, +1 margin
    EXPECT_EQ(bytesTagged(rig.serial, LogIn), in);
    EXPECT_EQ(rig.thru->written(), in);
    // The monitored port got the thru bytes and the sent bytes, each in its own order.
    std::vector<std::uint8_t> toThruSide, toSendSide;
    for (std::uint8_t b : rig.port->written()) {
        (b < 128 ? toThruSide : toSendSide).push_back(b);
    }
    EXPECT_EQ(toThruSide, thru);
    EXPECT_EQ(toSendSide, sent);
}

TEST(CaptureLoop, AtTheCapLoggingStopsButForwardingGoesOn) {
    constexpr std::int32_t kCap = 2 * 64000;
    constexpr std::size_t kBytes = 80000; // per direction; 320000 log bytes would be needed
    Rig rig(true, kCap);
    const auto in = sequence(kBytes, 5);
    const auto back = sequence(kBytes, 6);
    rig.port->queueInput(in);
    rig.thru->queueInput(back);
    rig.activate();
    ASSERT_TRUE(eventually([&] {
        return rig.thru->written().size() == kBytes && rig.port->written().size() == kBytes;
    }));
    rig.quiesce();

    EXPECT_EQ(rig.thru->written(), in);
    EXPECT_EQ(rig.port->written(), back);
    EXPECT_EQ(rig.serial.log().size(), kCap);
    EXPECT_EQ(rig.serial.log().length(), kCap);
    EXPECT_FALSE(rig.serial.log().grow());
    // What was logged is the beginning of the traffic, entry for entry.
    auto inLogged = bytesTagged(rig.serial, LogIn);
    EXPECT_TRUE(std::equal(inLogged.begin(), inLogged.end(), in.begin()));

    // Sending still works at the cap; the bytes go out unlogged.
    rig.publishSend({1, 2, 3});
    rig.activate();
    ASSERT_TRUE(eventually([&] { return rig.serial.sendQueueFree(); }));
    auto writes = rig.port->writes();
    EXPECT_EQ(writes.back().data, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(rig.serial.log().length(), kCap);
}

TEST(CaptureLoop, HostGrowthUnderQuiescenceNeverMovesTheLog) {
    TSerial serial(5 * 64000);
    std::uint8_t *base = serial.log().data();
    serial.log().data()[0] = LogIn;
    serial.log().data()[1] = 0x41;
    serial.log().setLength(2);
    for (int step = 2; step <= 5; ++step) {
        ASSERT_TRUE(serial.log().grow());
        EXPECT_EQ(serial.log().size(), step * 64000);
        serial.log().data()[step * 64000 - 1] = 0x7F; // the new step is writable to its end
    }
    EXPECT_FALSE(serial.log().grow());
    EXPECT_EQ(serial.log().size(), 5 * 64000);
    EXPECT_EQ(serial.log().data(), base);
    EXPECT_EQ(entriesOf(serial), (std::vector<Entry>{{LogIn, 0x41}}));
}

TEST(SendHandOff, ThousandBytesArriveWholeInOrderInBlocksOfTheQueueSize) {
    Rig rig(false);
    rig.activate();
    const auto bytes = sequence(1000, 9);
    EXPECT_EQ(test::handOffAll(rig.serial, bytes), 1000u);
    ASSERT_TRUE(eventually([&] { return rig.serial.sendQueueFree(); }));

    EXPECT_EQ(rig.port->written(), bytes);
    std::vector<std::size_t> sizes;
    for (const auto &w : rig.port->writes()) {
        sizes.push_back(w.data.size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{256, 256, 256, 232}));
    EXPECT_EQ(bytesTagged(rig.serial, LogOut), bytes);
}

TEST(SendHandOff, ABlockGoesOnlyToAFreeQueueAndDropEndsTheRest) {
    Rig rig(false); // never active: the first block stays queued
    const auto bytes = sequence(600, 4);
    SendHandoff sends;
    sends.add(bytes);
    EXPECT_EQ(sends.feed(rig.serial), 256u);
    // The queue is taken: further calls hand over nothing and keep the rest waiting.
    EXPECT_EQ(sends.feed(rig.serial), 0u);
    EXPECT_EQ(sends.waiting(), 344u);
    sends.drop();
    EXPECT_EQ(sends.waiting(), 0u);
    EXPECT_EQ(rig.serial.queuedSend().size(), 256u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 256, rig.serial.sendData()));

    // Dropped before it starts: nothing is handed off, even to a free queue.
    Rig fresh(false);
    SendHandoff dropped;
    dropped.add(bytes);
    dropped.drop();
    EXPECT_EQ(dropped.feed(fresh.serial), 0u);
    EXPECT_TRUE(fresh.serial.sendQueueFree());
}

} // namespace
} // namespace vexlor
