#include "serialport/device_users.h"
#include "serialport/device_users_system.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// The pseudo-terminal index of a slave node (/dev/pts/N), or -1 for any other device. Linux
// numbers them on majors 136..143, 256 minors each (the Unix98 pty slaves).
int ptySlaveIndex(const struct stat &device) {
    if (!S_ISCHR(device.st_mode)) {
        return -1;
    }
    const unsigned int major = ::major(device.st_rdev);
    if (major < 136 || major > 143) {
        return -1;
    }
    return static_cast<int>((major - 136) * 256 + ::minor(device.st_rdev));
}

// Whether the descriptor is a pseudo-terminal master (an open of the multiplexer, char 5:2) for
// the slave with this index, as its fdinfo's "tty-index" line tells.
bool mastersPty(const std::string &procDir, const char *fd, const struct stat &st, int index) {
    if (!S_ISCHR(st.st_mode) || ::major(st.st_rdev) != 5 || ::minor(st.st_rdev) != 2) {
        return false;
    }
    std::ifstream info(procDir + "/fdinfo/" + fd);
    const std::string key = "tty-index:";
    for (std::string line; std::getline(info, line);) {
        if (line.rfind(key, 0) == 0) {
            return std::atoi(line.c_str() + key.size()) == index;
        }
    }
    return false;
}

enum class Hold { None, Opener, Master };

// How the process holds the file, compared by identity (the file system and inode that stat()
// finds through /proc/PID/fd/N), not by the link's text: a process in another mount namespace
// may name another devpts instance's /dev/pts/0, and a descriptor whose link cannot be read
// (another user's process) must never count as a match.
//
// The process that holds a pseudo-terminal's master made the pair (socat, a terminal emulator, a
// test's own pair): it is the far end of the line, the one the user means to talk to, and
// usually keeps the slave open as well. It takes no part of the slave's input, so it is no
// competing opener, whatever else it holds.
Hold holdOf(const std::string &procDir, const struct stat &device, int ptyIndex) {
    DIR *fds = ::opendir((procDir + "/fd").c_str());
    if (fds == nullptr) {
        return Hold::None; // gone meanwhile, or another user's process we may not look into
    }
    Hold hold = Hold::None;
    while (const dirent *entry = ::readdir(fds)) {
        struct stat st {};
        if (!allDigits(entry->d_name) ||
            ::stat((procDir + "/fd/" + entry->d_name).c_str(), &st) != 0) {
            continue;
        }
        if (ptyIndex >= 0 && mastersPty(procDir, entry->d_name, st, ptyIndex)) {
            hold = Hold::Master;
            break;
        }
        if (st.st_dev == device.st_dev && st.st_ino == device.st_ino) {
            hold = Hold::Opener;
            if (ptyIndex < 0) {
                break; // no master to look for further on
            }
        }
    }
    ::closedir(fds);
    return hold;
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
    const int ptyIndex = ptySlaveIndex(target);
    while (const dirent *entry = ::readdir(proc)) {
        if (!allDigits(entry->d_name) || entry->d_name == self) {
            continue;
        }
        const std::string dir = std::string("/proc/") + entry->d_name;
        if (holdOf(dir, target, ptyIndex) != Hold::Opener) {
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

namespace device_system {

std::string permissionDeniedReason(const std::string &device) {
    return "permission denied; add your user to the " + deviceGroup(device) +
           " group (then log in again)";
}

} // namespace device_system

} // namespace vexlor
