#include "serialport/device_users.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlor {

namespace {

// The path with every symbolic link resolved; the path itself when it cannot be resolved.
std::string canonical(const std::string &path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool allDigits(const char *text) {
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (std::isdigit(static_cast<unsigned char>(*text)) == 0) {
            return false;
        }
    }
    return true;
}

// Whether the process has the file open. Compared by identity (the file system and inode that
// stat() finds through /proc/PID/fd/N), not by the link's text: a process in another mount
// namespace may name another devpts instance's /dev/pts/0, and a descriptor whose link cannot be
// read (another user's process) must never count as a match.
bool holds(const std::string &procDir, const struct stat &device) {
    DIR *fds = ::opendir((procDir + "/fd").c_str());
    if (fds == nullptr) {
        return false; // gone meanwhile, or another user's process we may not look into
    }
    bool found = false;
    while (const dirent *entry = ::readdir(fds)) {
        struct stat st {};
        if (allDigits(entry->d_name) &&
            ::stat((procDir + "/fd/" + entry->d_name).c_str(), &st) == 0 &&
            st.st_dev == device.st_dev && st.st_ino == device.st_ino) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// The group a user must belong to for the device: its owning group, "dialout" as distributions
// name it when that cannot be read.
std::string deviceGroup(const std::string &device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) == 0) {
        if (const group *g = ::getgrgid(st.st_gid); g != nullptr && g->gr_gid != 0) {
            return g->gr_name;
        }
    }
    return "dialout";
}

} // namespace

std::vector<DeviceUser> deviceUsers(const std::string &device) {
    std::vector<DeviceUser> users;
    struct stat target {};
    if (device.empty() || ::stat(device.c_str(), &target) != 0) {
        return users; // nothing there to be held
    }
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr) {
        return users;
    }
    const std::string self = std::to_string(::getpid());
    while (const dirent *entry = ::readdir(proc)) {
        if (!allDigits(entry->d_name) || entry->d_name == self) {
            continue;
        }
        const std::string dir = std::string("/proc/") + entry->d_name;
        if (!holds(dir, target)) {
            continue;
        }
        DeviceUser user;
        user.pid = std::atoi(entry->d_name);
        std::ifstream comm(dir + "/comm");
        std::getline(comm, user.command);
        users.push_back(std::move(user));
    }
    ::closedir(proc);
    return users;
}

bool deviceReturnsAtPath(const std::string &device) {
    struct stat st {};
    if (::lstat(device.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
        return true; // not there (yet), or a link that can be pointed anew
    }
    return canonical(device).rfind("/dev/pts/", 0) != 0;
}

bool sameDevice(const std::string &a, const std::string &b) {
    if (a == b) {
        return true;
    }
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) {
        return false;
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string openFailureReason(const std::string &device, const PortError &error) {
    if (!error.detail.empty()) {
        return device + ": " + error.detail; // more than the kind can say (a remote port's)
    }
    std::string reason;
    switch (error.kind) {
    case PortErrorKind::NotFound:
        reason = "not found";
        break;
    case PortErrorKind::PermissionDenied:
        reason = "permission denied; add your user to the " + deviceGroup(device) +
                 " group (then log in again)";
        break;
    case PortErrorKind::Busy: {
        const std::vector<DeviceUser> users = deviceUsers(device);
        reason = users.empty() ? "in use by another program" : "in use by " + describeUsers(users);
        break;
    }
    case PortErrorKind::NotSerialDevice:
        reason = "not a serial device";
        break;
    default:
        reason = error.describe();
        break;
    }
    return device + ": " + reason;
}

} // namespace vexlor
