// The capture log on its own: sizing for a loaded file, appends at the cap, and the reservation
// that falls back when the address space for the largest log cannot be had.

#include "capture/capture_log.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

// The fallback shown in a child under an address-space limit (setrlimit and fork: POSIX only).
#ifndef _WIN32
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The current address-space size of this process, in bytes (0 when unknown).
std::size_t addressSpaceInUse() {
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) {
        return 0;
    }
    unsigned long pages = 0;
    const int read = std::fscanf(f, "%lu", &pages);
    std::fclose(f);
    return read == 1 ? pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

TEST(CaptureLog, UnderAnAddressSpaceLimitTheReservationFallsBackAndSaysSo) {
    if (kSanitized) {
        GTEST_SKIP() << "sanitizers reserve their own shadow address space";
    }
    const std::size_t inUse = addressSpaceInUse();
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
