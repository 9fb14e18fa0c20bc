#include "capture/reserved_memory.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

TEST(ReservedMemory, CommitsInStepsWithoutMoving) {
    constexpr std::size_t kCapacity = std::size_t{256} << 20;
    ReservedMemory memory(kCapacity);
    ASSERT_NE(memory.base(), nullptr);
    EXPECT_GE(memory.capacity(), kCapacity);
    EXPECT_EQ(memory.committed(), 0u);
    std::uint8_t *const base = memory.base();

    std::size_t previous = 0;
    for (std::size_t step : {std::size_t{1}, std::size_t{70000}, std::size_t{5} << 20}) {
        ASSERT_TRUE(memory.commit(step));
        EXPECT_EQ(memory.base(), base);
        EXPECT_GE(memory.committed(), step);
        // New pages read as zero and take writes up to the end of what was committed.
        for (std::size_t at = previous; at < memory.committed(); at += 4096) {
            ASSERT_EQ(base[at], 0) << at;
            base[at] = 0xA5;
        }
        base[memory.committed() - 1] = 0x5A;
        previous = memory.committed();
    }
    EXPECT_EQ(base[0], 0xA5);         // earlier commits keep their content
    EXPECT_TRUE(memory.commit(1000)); // less than committed: nothing to do
    EXPECT_EQ(memory.committed(), previous);
    EXPECT_FALSE(memory.commit(memory.capacity() + 1));
    EXPECT_EQ(memory.committed(), previous);
}

} // namespace
} // namespace vexlor
