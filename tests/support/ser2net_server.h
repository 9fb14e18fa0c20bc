#pragma once
// A real serial-to-network server (ser2net from the distribution) started by a test or a
// benchmark on 127.0.0.1, with a pseudo-terminal of the test as its device. Header-only so that
// the benchmarks, which link no test framework, can use it too.
//
// The server runs in the foreground as our child and is stopped (SIGTERM, then SIGKILL) by
// stop() or the destructor. Readiness is read from /proc/net/tcp (a listening socket on the
// port), not by connecting: a trial connection would open the device and could leave the
// server busy with it when the real client arrives.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vexlor::test {

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
inline int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

// True when something listens on 127.0.0.1:port (or on any address).
inline bool listeningOn(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the header
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) {
            return true;
        }
    }
    return false;
}

class Ser2netServer {
public:
    // telnet: the RFC 2217 accepter (rfc2217://); otherwise raw TCP (tcp://). options: more
    // lines for the connection's options, e.g. "chardelay: false".
    Ser2netServer(std::string device, bool telnet, const std::vector<std::string> &options = {})
        : device_(std::move(device))
        , telnet_(telnet) {
        char pattern[] = "/tmp/vexlor-ser2net-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            problem_ = "cannot make a temporary directory";
            return;
        }
        dir_ = pattern;
        port_ = freeLoopbackPort();
        std::ofstream config(dir_ + "/ser2net.yaml");
        config << "%YAML 1.1\n---\n"
               << "connection: &port\n"
               << "  accepter: " << (telnet_ ? "telnet(rfc2217),tcp" : "tcp") << ",127.0.0.1,"
               << port_ << "\n"
               << "  connector: serialdev," << device_ << ",9600n81,local\n"
               << "  options:\n"
               << "    kickolduser: false\n";
        for (const std::string &option : options) {
            config << "    " << option << "\n";
        }
        config.close();
        start();
    }

    ~Ser2netServer() {
        stop();
        if (!dir_.empty()) {
            std::remove((dir_ + "/ser2net.yaml").c_str());
            std::remove((dir_ + "/ser2net.log").c_str());
            ::rmdir(dir_.c_str());
        }
    }

    Ser2netServer(const Ser2netServer &) = delete;
    Ser2netServer &operator=(const Ser2netServer &) = delete;

    // Starts (again) on the same port; false with problem() when it does not come up.
    bool start() {
        if (dir_.empty() || port_ == 0) {
            problem_ = "no temporary directory or no free port";
            return false;
        }
        stop();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        const std::string log = dir_ + "/ser2net.log";
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> words{"ser2net", "-n", "-d", "-u", "-c", dir_ + "/ser2net.yaml"};
        std::vector<char *> argv;
        for (auto &w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, "ser2net", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            problem_ = "ser2net cannot be started: " + std::string(std::strerror(rc)) +
                       " (install the ser2net package)";
            return false;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!listeningOn(port_)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                problem_ = "ser2net exited at start (status " + std::to_string(status) +
                           "); its output is in " + log;
                return false;
            }
            if (std::chrono::steady_clock::now() > until) {
                problem_ =
                    "ser2net did not listen on port " + std::to_string(port_) + " within 20 s";
                stop();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        problem_.clear();
        return true;
    }

    // Stops the server; its connections drop. The port stays reserved for start().
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }

    bool ok() const { return pid_ > 0; }
    const std::string &problem() const { return problem_; }
    int port() const { return port_; }
    // The name to open: rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT.
    std::string name() const {
        return std::string(telnet_ ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port_);
    }

private:
    std::string device_;
    bool telnet_;
    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string problem_;
};

} // namespace vexlor::test
