#include "serialport/port_waiter.h"

#include "serialport/serial_port.h"
#include "serialport/serial_test_util.h"
#include "support/pty_pair.h"
#include "support/wine_gaps.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace vexlor {
namespace {

using std::chrono::milliseconds;
using test::openPort;
using test::PtyPair;

// Long enough never to end a wait that should end for another reason on a loaded machine.
constexpr int kLongWaitMs = 10000;

class PortWaiterTest : public ::testing::Test {
protected:
    void SetUp() override {
        first_ = openPort(firstPty_.devicePath());
        second_ = openPort(secondPty_.devicePath());
        ASSERT_NE(first_, nullptr);
        ASSERT_NE(second_, nullptr);
    }

    PtyPair firstPty_;
    PtyPair secondPty_;
    std::unique_ptr<SerialPort> first_;
    std::unique_ptr<SerialPort> second_;
    PortWaiter waiter_;
};

TEST_F(PortWaiterTest, WakesForInputOnEitherPort) {
    secondPty_.send(std::string("x"));
    auto r = waiter_.wait(first_.get(), second_.get(), kLongWaitMs);
    EXPECT_FALSE(r.first);
    EXPECT_TRUE(r.second);
    EXPECT_FALSE(r.woken);

    ASSERT_TRUE(second_->purge(kPurgeRxClear));
    firstPty_.send(std::string("y"));
    r = waiter_.wait(first_.get(), second_.get(), kLongWaitMs);
    EXPECT_TRUE(r.first);
    EXPECT_FALSE(r.second);
    EXPECT_FALSE(r.woken);

    // A port that is not passed is not watched.
    secondPty_.send(std::string("z"));
    ASSERT_TRUE(test::waitForInput(*second_, 1));
    ASSERT_TRUE(first_->purge(kPurgeRxClear));
    r = waiter_.wait(first_.get(), nullptr, 50);
    EXPECT_FALSE(r.first || r.second || r.woken);
}

TEST_F(PortWaiterTest, QuietPortsTimeOut) {
    const auto r = waiter_.wait(first_.get(), second_.get(), 50);
    EXPECT_FALSE(r.first || r.second || r.woken);
    const auto none = waiter_.wait(nullptr, nullptr, 20);
    EXPECT_FALSE(none.first || none.second || none.woken);
}

TEST_F(PortWaiterTest, WakeFromAnotherThreadEndsTheWait) {
    std::thread waker([&] {
        std::this_thread::sleep_for(milliseconds(100));
        waiter_.wake();
    });
    const auto r = waiter_.wait(first_.get(), second_.get(), kLongWaitMs);
    waker.join();
    EXPECT_TRUE(r.woken);
    EXPECT_FALSE(r.first || r.second);
}

TEST_F(PortWaiterTest, WakeBeforeTheWaitIsKeptAndWakesDoNotCount) {
    waiter_.wake();
    waiter_.wake();
    waiter_.wake();
    auto r = waiter_.wait(first_.get(), second_.get(), kLongWaitMs);
    EXPECT_TRUE(r.woken);
    // Consumed by that wait: the next one times out.
    r = waiter_.wait(first_.get(), second_.get(), 50);
    EXPECT_FALSE(r.woken);
    // Kept across a wait that ended for input instead? It is reported with the input.
    firstPty_.send(std::string("a"));
    ASSERT_TRUE(test::waitForInput(*first_, 1));
    waiter_.wake();
    r = waiter_.wait(first_.get(), nullptr, kLongWaitMs);
    EXPECT_TRUE(r.first);
    EXPECT_TRUE(r.woken);
}

TEST_F(PortWaiterTest, AHungUpPortCountsAsReady) {
    VEXLOR_SKIP_UNDER_WINE(DeviceGone);
    auto doomed = std::make_unique<PtyPair>();
    auto port = openPort(doomed->devicePath());
    ASSERT_NE(port, nullptr);
    doomed.reset();
    const auto r = waiter_.wait(first_.get(), port.get(), kLongWaitMs);
    EXPECT_TRUE(r.second);
    EXPECT_FALSE(r.first);
}

TEST(PortWaiter, ManyWakersNeverLoseTheLastWake) {
    // Each round: a waker thread wakes after a short delay; the waiter must see every round's
    // wake without a time-out. Run under ThreadSanitizer as well.
    PortWaiter waiter;
    std::atomic<int> round{0};
    std::thread waker([&] {
        for (int i = 1; i <= 50; ++i) {
            while (round.load() < i) {
                std::this_thread::yield();
            }
            waiter.wake();
            waiter.wake();
        }
    });
    for (int i = 1; i <= 50; ++i) {
        round.store(i);
        bool woken = false;
        // A spurious early wake from the previous round's second wake() is allowed; the round's
        // own wake must follow before the long time-out.
        for (int tries = 0; tries < 3 && !woken; ++tries) {
            woken = waiter.wait(nullptr, nullptr, kLongWaitMs).woken;
        }
        ASSERT_TRUE(woken) << "round " << i;
    }
    waker.join();
}

} // namespace
} // namespace vexlor
