// Who else holds a device: found by the file itself, whatever name the holder or the caller uses
// for it, and never by a name that merely matches.

#include "serialport/device_users.h"
#include "support/device_holder.h"
#include "support/pty_pair.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace vexlor {
namespace {

TEST(DeviceUsers, AHolderIsFoundByTheFileItselfAndNothingElseMatches) {
    test::PtyPair held;
    test::PtyPair free;
    held.closeNearEnd();
    free.closeNearEnd();
    const std::filesystem::path link =
        std::filesystem::temp_directory_path() / ("vexlor-users-" + std::to_string(::getpid()));
    std::filesystem::remove(link);
    std::filesystem::create_symlink(held.devicePath(), link);
    const test::DeviceHolder holder = test::DeviceHolder::opening(held.devicePath());
    ASSERT_TRUE(holder.holding());

    const struct {
        std::string device;
        bool found;
    } cases[] = {
        {held.devicePath(), true}, // by its own name
        {link.string(), true},     // through a symbolic link
        {free.devicePath(), false},
        {"", false}, // no name: never "everyone whose descriptors cannot be read"
        {"/nonexistent/vexlor-device", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        bool byHolder = false;
        for (const DeviceUser &user : deviceUsers(c.device)) {
            byHolder = byHolder || user.pid == holder.pid();
            EXPECT_NE(user.pid, ::getpid()); // this process is not another user
        }
        EXPECT_EQ(byHolder, c.found);
        if (!c.found) {
            EXPECT_TRUE(deviceUsers(c.device).empty());
        }
    }
    std::filesystem::remove(link);
}

// The program that made a pseudo-terminal pair (socat's pty address) holds its master and
// usually its slave as well: it is the line's other end, not a second reader beside the
// monitor. Another program that opens the slave is one.
TEST(DeviceUsers, TheMasterHolderOfAPseudoTerminalIsNoOtherUser) {
    const test::DeviceHolder maker = test::DeviceHolder::makingPty();
    ASSERT_TRUE(maker.holding());
    EXPECT_TRUE(deviceUsers(maker.slavePath()).empty());

    const test::DeviceHolder opener = test::DeviceHolder::opening(maker.slavePath());
    ASSERT_TRUE(opener.holding());
    const std::vector<DeviceUser> users = deviceUsers(maker.slavePath());
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].pid, opener.pid());
}

} // namespace
} // namespace vexlor
