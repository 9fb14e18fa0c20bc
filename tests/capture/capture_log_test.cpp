// The capture log on its own: sizing for a loaded file, appends at the cap, the times of its
// appends, and the reservation that falls back when the address space for the largest log cannot
// be had.

#include "capture/capture_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/address_space.h"
#endif

namespace vexlor {
namespace {

TEST(CaptureLog, CapacityForALoadKeepsTheLoadersSpareInWholeSteps) {
    struct Case {
        std::int64_t length;
        std::int32_t capacity;
    };
    const Case cases[] = {
        {-10, kLogStep},                      // a damaged header: an empty log
        {0, kLogStep},                        //
        {kLogStep - 257, kLogStep},           // the last length one step holds with 257 to spare
        {kLogStep - 256, 2 * kLogStep},       // one byte more needs the next step
        {200000, 4 * kLogStep},               //
        {std::int64_t{1} << 40, kMaxLogSize}, // beyond the largest log: the largest log
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CaptureLog::capacityFor(c.length), c.capacity) << c.length;
    }
}

std::int64_t wallMicrosNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(CaptureLog, EveryAppendIsStampedAndANewLogForgetsItsTimes) {
    CaptureLog log(2 * kLogStep);
    EXPECT_TRUE(log.stampsAvailable());
    EXPECT_FALSE(log.stampsReduced());
    EXPECT_EQ(log.stamps().originWallMicros(), 0); // no capture yet

    const std::int64_t before = wallMicrosNow();
    const std::uint8_t bytes[] = {1, 2, 3};
    ASSERT_EQ(log.append(LogIn, bytes, 3), 3);
    log.noteEvent(PortEvent::Lost);
    ASSERT_EQ(log.append(LogOut, bytes, 2), 2);

    StampView times = log.stamps();
    EXPECT_GE(times.originWallMicros(), before);
    ASSERT_GE(times.stampCount(), 1);
    EXPECT_EQ(times.stamp(0).entry, 0);
    // One chunk, one time: the entries of an append share it.
    EXPECT_EQ(times.microsOf(2), times.microsOf(0));
    EXPECT_GE(times.microsOf(3), times.microsOf(2));
    ASSERT_EQ(times.eventCount(), 1);
    EXPECT_EQ(times.event(0).kind, PortEvent::Lost);
    EXPECT_EQ(times.event(0).entry, 3); // after the three entries appended before it
    EXPECT_GE(times.event(0).micros, *times.microsOf(2));

    // A cleared (or loaded) log starts without times and a new capture takes a new origin.
    log.setLength(0);
    times = log.stamps();
    EXPECT_EQ(times.stampCount(), 0);
    EXPECT_EQ(times.eventCount(), 0);
    EXPECT_EQ(times.originWallMicros(), 0);
    ASSERT_EQ(log.append(LogIn, bytes, 1), 1);
    EXPECT_GE(log.stamps().originWallMicros(), before);
    EXPECT_TRUE(log.stamps().microsOf(0).has_value());
}

TEST(CaptureLog, RestoredTimesGoOnFromTheirOrigin) {
    CaptureLog log(kLogStep);
    const std::uint8_t bytes[] = {7, 8};
    ASSERT_EQ(log.append(LogIn, bytes, 2), 2);
    // A loader: the new log, then its stored times (an origin an hour ago).
    log.setLength(4);
    constexpr std::int64_t kHour = 3600LL * 1000 * 1000;
    const std::int64_t origin = wallMicrosNow() - kHour;
    log.stampTable().setOrigin(origin);
    log.stampTable().noteAppend(0, 5);
    log.stampTable().noteAppend(1, 9);

    ASSERT_EQ(log.append(LogOut, bytes, 1), 1); // entry 2, captured now
    const StampView times = log.stamps();
    EXPECT_EQ(times.originWallMicros(), origin);
    EXPECT_EQ(times.microsOf(1), 9);
    ASSERT_TRUE(times.microsOf(2).has_value());
    EXPECT_GE(*times.microsOf(2), kHour); // on the stored time base, not a new one
}

TEST(CaptureLog, AReaderThatSeesAnEntryFindsItsTime) {
    // The writer appends one entry at a time, each in its own chunk; the reader looks at the
    // newest entry it sees. An append that published the entry before its time fails here.
    CaptureLog log(4 * kLogStep);
    constexpr std::int32_t kEntries = 50000;
    std::atomic<bool> done{false};
    std::atomic<std::int32_t> missing{0};
    std::thread reader([&] {
        while (!done.load()) {
            const LogView view = log.view();
            if (view.entries() > 0 && !log.stamps().microsOf(view.entries() - 1)) {
                missing.fetch_add(1);
            }
        }
    });
    for (std::int32_t i = 0; i < kEntries; ++i) {
        const auto byte = static_cast<std::uint8_t>(i);
        log.append(LogIn, &byte, 1);
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(log.view().entries(), kEntries);
    EXPECT_TRUE(log.stamps().microsOf(kEntries - 1).has_value());
}

TEST(CaptureLog, AppendsUpToTheCapAndReportsWhatFit) {
    CaptureLog log(2 * kLogStep);
    EXPECT_FALSE(log.reduced());
    EXPECT_EQ(log.maxSize(), 2 * kLogStep);
    EXPECT_EQ(log.size(), kLogStep);
    const std::uint8_t *const base = log.view().data;

    std::vector<std::uint8_t> bytes(50000, 0x5A);
    EXPECT_EQ(log.append(LogIn, bytes.data(), 50000), 50000); // grows into the second step
    EXPECT_EQ(log.size(), 2 * kLogStep);
    EXPECT_FALSE(log.full());
    EXPECT_EQ(log.append(LogOut, bytes.data(), 50000), 14000); // what is left of the cap
    EXPECT_TRUE(log.full()); // entries were dropped: the host must be able to say so
    EXPECT_EQ(log.view().length, 2 * kLogStep);
    EXPECT_EQ(log.append(LogOut, bytes.data(), 1), 0);
    EXPECT_FALSE(log.grow());
    EXPECT_EQ(log.view().data, base);
    EXPECT_EQ(log.view().data[2 * 50000], LogOut);
    EXPECT_EQ(log.view().data[2 * kLogStep - 1], 0x5A);
    log.setLength(0); // cleared: full again only when an append no longer fits
    EXPECT_FALSE(log.full());
}

// A long capture: the size users are shown still moves in steps of kLogStep and never runs
// ahead of what the log needs, while the system is asked for memory a few dozen times rather
// than once per step. Appends in the capture loop's chunks, with its growth margin.
TEST(CaptureLog, GrowsInVisibleStepsWhileAskingTheSystemForMemoryInLargerOnes) {
    constexpr std::int32_t kLength = 40 * 1000 * 1000; // bytes of log: 625 steps
    CaptureLog log(2 * kLength);
    std::vector<std::uint8_t> chunk(4096, 0x33);
    while (log.length() < kLength) {
        ASSERT_EQ(log.append(LogIn, chunk.data(), 4096), 4096);
        // One step more only when an append needs it: the size shown is the length in whole
        // steps, as it always was.
        ASSERT_EQ(log.size(), (log.length() + kLogStep - 1) / kLogStep * kLogStep) << log.length();
        ASSERT_GE(log.usableBytes(), static_cast<std::size_t>(log.size()));
    }
    // 625 steps; ahead by a quarter of the log the calls grow geometrically.
    EXPECT_LE(log.commitCalls(), 40) << "steps: " << log.size() / kLogStep;
    // Never more ahead than a quarter of the log (one step while it is small, at most the
    // largest step ahead), give or take a page.
    const std::int32_t ahead =
        std::max(std::min(log.size() / 4, CaptureLog::kMaxCommitAhead), kLogStep);
    EXPECT_LE(log.usableBytes(), static_cast<std::size_t>(log.size() + ahead + 4096));
    // Everything written is there, tag and byte.
    const LogView view = log.view();
    EXPECT_EQ(view.data[0], LogIn);
    EXPECT_EQ(view.data[view.length - 1], 0x33);
}

// The fallback shown in a child under an address-space limit (setrlimit and fork: POSIX only).
#ifndef _WIN32
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(CaptureLog, UnderAnAddressSpaceLimitTheReservationFallsBackAndSaysSo) {
    if (kSanitized) {
        GTEST_SKIP() << "sanitizers reserve their own shadow address space";
    }
    const std::size_t inUse = test::addressSpaceInUse();
    if (inUse == 0) {
        GTEST_SKIP() << "no /proc/self/statm";
    }
    // A child process under a limit of 256 MiB more than it uses: 2 GB cannot be reserved, a
    // few halvings later a size fits.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlim_t limit = inUse + (rlim_t{256} << 20);
        const rlimit r{limit, limit};
        if (::setrlimit(RLIMIT_AS, &r) != 0) {
            ::_exit(10);
        }
        CaptureLog log;
        std::uint8_t byte = 0x41;
        int code = 0;
        code = !log.reduced() ? 1 : code;
        code = log.maxSize() >= kMaxLogSize || log.maxSize() > (256 << 20) ? 2 : code;
        code = log.maxSize() < kLogStep || log.maxSize() % kLogStep != 0 ? 3 : code;
        code = log.size() != kLogStep ? 4 : code;
        code = log.append(LogIn, &byte, 1) != 1 ? 5 : code;
        // The times take what is left after the log, less than one stamp per entry, and the
        // log says so; the append above still has its time.
        code = !log.stampsAvailable() || !log.stampsReduced() ? 6 : code;
        code = !log.stamps().microsOf(0) ? 7 : code;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#endif

} // namespace
} // namespace vexlor
