// Who else holds a device: found by the file itself, whatever name the holder or the caller uses
// for it, and never by a name that merely matches.

#include "serialport/device_users.h"
#include "support/pty_pair.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlor {
namespace {

// A child process that opens path and keeps it open until destroyed.
class Holder {
public:
    explicit Holder(const std::string &path) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
            const char ok = fd >= 0 ? '1' : '0';
            (void)::write(ready[1], &ok, 1);
            char any;
            (void)::read(release[0], &any, 1); // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = '0';
        opened_ = ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
    }
    ~Holder() {
        if (pid_ > 0) {
            ::close(release_);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    int pid() const { return pid_; }
    bool opened() const { return opened_; }

private:
    int pid_ = -1;
    int release_ = -1;
    bool opened_ = false;
};

TEST(DeviceUsers, AHolderIsFoundByTheFileItselfAndNothingElseMatches) {
    test::PtyPair held;
    test::PtyPair free;
    held.closeNearEnd();
    free.closeNearEnd();
    const std::filesystem::path link =
        std::filesystem::temp_directory_path() / ("vexlor-users-" + std::to_string(::getpid()));
    std::filesystem::remove(link);
    std::filesystem::create_symlink(held.devicePath(), link);
    Holder holder(held.devicePath());
    ASSERT_TRUE(holder.opened());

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

} // namespace
} // namespace vexlor
