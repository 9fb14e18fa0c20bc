// Reads and writes of the serial port under their time-outs, over pseudo-terminals.
// Assertions are on counts; elapsed time is checked only as a lower bound where a time-out must
// have run its full length.

#include "serialport/port_waiter.h"
#include "serialport/serial_port.h"

#include "serialport/serial_test_util.h"
#include "support/pty_pair.h"
#include "support/wine_gaps.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace vexlor {
namespace {

using test::openPort;
using test::PtyPair;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The time-outs the port session sets.
constexpr Timeouts kSession{50, 20, 100, 20, 100};

class SerialIo : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = openPort(pty_.devicePath());
        ASSERT_NE(port_, nullptr);
    }

    std::vector<std::uint8_t> read(int maxBytes, bool expectOk = true) {
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(maxBytes));
        int got = -1;
        EXPECT_EQ(port_->read(buf.data(), maxBytes, got), expectOk);
        EXPECT_GE(got, 0);
        buf.resize(static_cast<std::size_t>(std::max(got, 0)));
        return buf;
    }

    PtyPair pty_;
    std::unique_ptr<SerialPort> port_;
};

std::vector<std::uint8_t> bytes(int count, std::uint8_t first = 0) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + i);
    }
    return v;
}

TEST_F(SerialIo, ReadReturnsOnceItsCountHasArrived) {
    // No limit at all: only the count can end this read. The bytes come in two pieces.
    ASSERT_TRUE(port_->setTimeouts(Timeouts{}));
    pty_.send(bytes(10));
    std::thread later([&] {
        std::this_thread::sleep_for(milliseconds(100));
        pty_.send(bytes(10, 10));
    });
    const auto got = read(16);
    later.join();
    EXPECT_EQ(got, bytes(16));
    // The rest stays for the next read.
    ASSERT_TRUE(port_->setTimeouts(kSession));
    EXPECT_EQ(read(16), bytes(4, 16));
}

TEST_F(SerialIo, ReadEndsAtAGapLongerThanTheInterval) {
    // Interval only, no total: five bytes, then silence. A read that ignored the interval would
    // take the eleven bytes sent much later as well.
    ASSERT_TRUE(port_->setTimeouts(Timeouts{100, 0, 0, 0, 0}));
    pty_.send(bytes(5));
    ASSERT_TRUE(test::waitForInput(*port_, 5));
    std::thread later([&] {
        std::this_thread::sleep_for(milliseconds(1500));
        pty_.send(bytes(11, 5));
    });
    const auto start = Clock::now();
    const auto got = read(16);
    const auto elapsed = Clock::now() - start;
    later.join();
    EXPECT_EQ(got, bytes(5));
    EXPECT_GE(elapsed, milliseconds(100));
}

TEST_F(SerialIo, IntervalDoesNotStartBeforeTheFirstByte) {
    // Interval 50 ms and no total limit: a silence before the first byte does not end the read.
    ASSERT_TRUE(port_->setTimeouts(Timeouts{50, 0, 0, 0, 0}));
    // The late rest keeps a read that ignores the interval from waiting for ever.
    std::thread later([&] {
        std::this_thread::sleep_for(milliseconds(300));
        pty_.send(bytes(3));
        std::this_thread::sleep_for(milliseconds(2000));
        pty_.send(bytes(13, 3));
    });
    const auto got = read(16);
    later.join();
    EXPECT_EQ(got, bytes(3));
}

TEST_F(SerialIo, ReadReturnsEmptyAfterTheTotalTimeout) {
    // 100 + 16 x 20 = 420 ms for a read of 16 bytes.
    ASSERT_TRUE(port_->setTimeouts(kSession));
    const auto start = Clock::now();
    EXPECT_TRUE(read(16).empty());
    EXPECT_GE(Clock::now() - start, milliseconds(420));

    // The multiplier counts the bytes asked for: 100 + 1 x 20 for one byte.
    const auto again = Clock::now();
    EXPECT_TRUE(read(1).empty());
    EXPECT_GE(Clock::now() - again, milliseconds(120));
}

TEST_F(SerialIo, TotalTimeoutEndsATrickle) {
    // Bytes 200 ms apart never trip a 0 (disabled) interval; the 500 ms total ends the read with
    // what has arrived by then.
    ASSERT_TRUE(port_->setTimeouts(Timeouts{0, 25, 100, 0, 0}));
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int i = 0; i < 16 && !stop; ++i) {
            pty_.send(bytes(1, static_cast<std::uint8_t>(i)));
            std::this_thread::sleep_for(milliseconds(200));
        }
    });
    ASSERT_TRUE(test::waitForInput(*port_, 1));
    const auto got = read(16);
    stop = true;
    trickle.join();
    EXPECT_GE(got.size(), 1u);
    EXPECT_LT(got.size(), 16u);
    EXPECT_EQ(got, bytes(static_cast<int>(got.size())));
}

TEST_F(SerialIo, ReturnAtOnceGivesWhatHasArrived) {
    ASSERT_TRUE(port_->setTimeouts(test::kReturnAtOnce));
    EXPECT_TRUE(read(16).empty());
    pty_.send(bytes(3));
    ASSERT_TRUE(test::waitForInput(*port_, 3));
    EXPECT_EQ(read(16), bytes(3));
}

TEST_F(SerialIo, ReadFailsWithTheErrorOnceTheDeviceIsGone) {
    VEXLOR_SKIP_UNDER_WINE(DeviceGone);
    ASSERT_TRUE(port_->setTimeouts(kSession));
    // Destroying the pair closes the far end: the near end is hung up for good.
    {
        PtyPair doomed;
        auto port = openPort(doomed.devicePath());
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->setTimeouts(kSession));
        port_.swap(port);
    }
    EXPECT_FALSE(port_->hasInput());
    EXPECT_TRUE(read(16, false).empty());
    EXPECT_EQ(port_->lastError(), (PortError{PortErrorKind::DeviceGone, EIO}));
}

TEST_F(SerialIo, WriteDeliversTheBlock) {
    ASSERT_TRUE(port_->setTimeouts(kSession));
    const auto data = bytes(200);
    int written = -1;
    ASSERT_TRUE(port_->write(data.data(), 200, written));
    EXPECT_EQ(written, 200);
    EXPECT_EQ(pty_.receive(201, 500), data);
}

TEST_F(SerialIo, TimedOutWriteReportsExactlyWhatWentOut) {
    // The far end reads nothing until the kernel's buffer is full; the write then gives up after
    // its time-out with the count that really went out.
    ASSERT_TRUE(port_->setTimeouts(Timeouts{0, 0, 0, 0, 300}));
    std::vector<std::uint8_t> big(256 * 1024); // far more than any pty buffers
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<std::uint8_t>(i + i / 251); // no short period: a skip would show
    }
    int written = -1;
    ASSERT_TRUE(port_->write(big.data(), static_cast<int>(big.size()), written));
    ASSERT_GT(written, 0);
    ASSERT_LT(written, static_cast<int>(big.size()));

    // Full: another write times out having written nothing, and still succeeds.
    if (!test::wineCannotShow(test::WineGap::RelayedLine)) {
        const auto start = Clock::now();
        int none = -1;
        EXPECT_TRUE(port_->write(big.data(), 16, none));
        EXPECT_EQ(none, 0);
        EXPECT_GE(Clock::now() - start, milliseconds(300));
    }

    // The far end finds exactly the bytes reported, in order, and nothing more.
    const auto arrived = pty_.receive(big.size(), 2000);
    ASSERT_EQ(arrived.size(), static_cast<std::size_t>(written));
    EXPECT_TRUE(std::equal(arrived.begin(), arrived.end(), big.begin()));
}

TEST_F(SerialIo, WriteFailsWithTheErrorOnceTheDeviceIsGone) {
    VEXLOR_SKIP_UNDER_WINE(DeviceGone);
    {
        PtyPair doomed;
        auto port = openPort(doomed.devicePath());
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->setTimeouts(kSession));
        port_.swap(port);
    }
    const auto data = bytes(8);
    int written = -1;
    EXPECT_FALSE(port_->write(data.data(), 8, written));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(port_->lastError(), (PortError{PortErrorKind::DeviceGone, EIO}));
}

// The forwarding pair on a line the device holds off (XOFF): the port takes what it can without
// waiting (a pty on Linux takes nothing while stopped, a Windows port one block, which it keeps
// in flight), then has no room and says how much it still holds; the waiter tells when room
// comes back, and a purge of the output drops what was held instead of sending it later.
TEST_F(SerialIo, AHeldOffLineTakesWithoutWaitingAndTellsWhenItHasRoom) {
    constexpr std::uint8_t kXon = 0x11;
    constexpr std::uint8_t kXoff = 0x13;
    ASSERT_TRUE(port_->forwardsWithoutWaiting());
    LineSettings line;
    ASSERT_TRUE(port_->getLineSettings(line));
    line.flags |= lineflag::kOutX;
    ASSERT_TRUE(port_->setLineSettings(line));
    ASSERT_TRUE(port_->setTimeouts(Timeouts{0xFFFFFFFFu, 0, 0, 0, 0}));
    PortWaiter waiter;
    const PortWaiter::Interest room{false, true};
    const PortWaiter::Interest none{false, false};

    // Input is read in order: once the byte after the XOFF is read, the line is held off.
    auto holdOff = [&] {
        pty_.send(std::vector<std::uint8_t>{kXoff, 'M'});
        std::vector<std::uint8_t> got;
        const auto until = Clock::now() + milliseconds(20000);
        while (got.empty() && Clock::now() < until) {
            waiter.wait(port_.get(), nullptr, 1000);
            got = read(4);
        }
        ASSERT_EQ(got, std::vector<std::uint8_t>{'M'});
    };
    // Offers big blocks until the port takes none; returns what it took.
    constexpr int kOffers = 64;
    auto fill = [&](std::uint8_t first) {
        std::vector<std::uint8_t> taken;
        const auto block = bytes(64 * 1024, first);
        for (int i = 0; i < kOffers; ++i) {
            int written = -1;
            EXPECT_TRUE(
                port_->writeAvailable(block.data(), static_cast<int>(block.size()), written))
                << port_->lastError().describe();
            EXPECT_GE(written, 0);
            if (written <= 0) {
                break;
            }
            taken.insert(taken.end(), block.begin(), block.begin() + written);
        }
        EXPECT_LT(taken.size(), std::size_t{kOffers} * block.size())
            << "the port never ran out of room";
        return taken;
    };

    holdOff();
    const auto taken = fill(7);
    EXPECT_EQ(port_->outputPending() > 0, !taken.empty()) << taken.size() << " bytes taken";
    EXPECT_FALSE(waiter.wait(port_.get(), room, nullptr, none, 50).firstWritable);

    pty_.send(std::vector<std::uint8_t>{kXon});
    EXPECT_TRUE(waiter.wait(port_.get(), room, nullptr, none, 20000).firstWritable);
    EXPECT_EQ(pty_.receive(taken.size(), 20000), taken);

    // Held again and purged: what the port held never goes out, only what came after the purge.
    holdOff();
    fill(100);
    ASSERT_TRUE(port_->purge(kPurgeTxClear));
    EXPECT_EQ(port_->outputPending(), 0);
    pty_.send(std::vector<std::uint8_t>{kXon});
    ASSERT_TRUE(waiter.wait(port_.get(), room, nullptr, none, 20000).firstWritable);
    const auto marker = bytes(5, 200);
    int written = -1;
    ASSERT_TRUE(port_->writeAvailable(marker.data(), 5, written));
    EXPECT_EQ(written, 5);
    // First in, first out: had the purged bytes gone out, they would come before the marker.
    EXPECT_EQ(pty_.receive(marker.size(), 20000), marker);
}

TEST_F(SerialIo, EmptyTransfersSucceedAtOnce) {
    ASSERT_TRUE(port_->setTimeouts(Timeouts{})); // would wait for ever for a byte
    std::uint8_t b = 0;
    int count = -1;
    EXPECT_TRUE(port_->read(&b, 0, count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(port_->write(&b, 0, count));
    EXPECT_EQ(count, 0);
}

} // namespace
} // namespace vexlor
