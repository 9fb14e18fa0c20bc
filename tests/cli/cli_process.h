#pragma once
// The built vexlor-cli run as a child process: its standard output and error come back through
// pipes, standard input is /dev/null, and the environment is this process's (so VEXLOR_COM<n>
// mappings made by the test apply). Header-only: only *_test.cpp files join the test program.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vexlor::test {

inline std::string cliPath() {
    const char *dir = std::getenv("VEXLOR_BUILD_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/src/cli/vexlor-cli";
}

class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string> &args) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        const std::string program = cliPath();
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        // The tool starts with every signal at its default, as from a terminal, also when the
        // tests themselves run with some ignored (under nohup, say).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        const int rc =
            ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (rc != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
        }
    }

    ~CliProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        for (int fd : {out_, err_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    CliProcess(const CliProcess &) = delete;
    CliProcess &operator=(const CliProcess &) = delete;

    // Reads both pipes until predicate(stdout, stderr) holds or timeoutMs passed.
    template<class Predicate> bool readUntil(Predicate predicate, int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!predicate(stdout_, stderr_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || !pump(static_cast<int>(left))) {
                return predicate(stdout_, stderr_);
            }
        }
        return true;
    }

    bool stderrHas(const std::string &text, int timeoutMs) {
        return readUntil(
            [&text](const std::string &, const std::string &err) {
                return err.find(text) != std::string::npos;
            },
            timeoutMs);
    }

    void signal(int number) { ::kill(pid_, number); }

    // Waits for the exit (reading the pipes meanwhile); the exit code, or -1 on a signal death
    // or time-out (the process is then killed).
    int wait(int timeoutMs = 30000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // What the child wrote before it ended; bounded in case a pipe stays open.
                for (int i = 0; i < 10000 && (out_ >= 0 || err_ >= 0) && pump(10); ++i) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            if (!pump(50)) {
                ::usleep(10 * 1000); // both pipes closed: only the exit is left to see
            }
        }
        ADD_FAILURE() << "vexlor-cli did not end in time; stderr so far:\n" << stderr_;
        return -1;
    }

    const std::string &out() const { return stdout_; }
    const std::string &err() const { return stderr_; }

private:
    // One poll of both pipes; false when both are closed (nothing more can come).
    bool pump(int timeoutMs) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (out_ < 0 && err_ < 0) {
            return false;
        }
        const int n = ::poll(fds, 2, timeoutMs);
        if (n <= 0) {
            return n == 0 || errno == EINTR;
        }
        std::string *targets[2] = {&stdout_, &stderr_};
        int *fdsOwned[2] = {&out_, &err_};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(*fdsOwned[i], buffer, sizeof buffer);
            if (got > 0) {
                targets[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(*fdsOwned[i]);
                *fdsOwned[i] = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
    std::string stdout_;
    std::string stderr_;
};

// Runs vexlor-cli to its end; returns the exit code.
inline int runCli(const std::vector<std::string> &args, std::string *out = nullptr,
                  std::string *err = nullptr) {
    CliProcess process(args);
    const int code = process.wait();
    if (out != nullptr) {
        *out = process.out();
    }
    if (err != nullptr) {
        *err = process.err();
    }
    return code;
}

} // namespace vexlor::test
