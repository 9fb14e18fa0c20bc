// CliProcess on POSIX: posix_spawn with both output pipes polled, signals by kill(2).

#include "support/cli_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vexlor::test {

std::string cliPath() {
    const char *dir = std::getenv("VEXLOR_BUILD_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/src/cli/vexlor-cli";
}

struct CliProcess::Impl {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    bool exited = false;
};

CliProcess::CliProcess(const std::vector<std::string> &args)
    : impl_(std::make_unique<Impl>()) {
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
        ::posix_spawn(&impl_->pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    impl_->out = out[0];
    impl_->err = err[0];
    if (rc != 0) {
        impl_->pid = -1;
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
    }
}

CliProcess::~CliProcess() {
    if (impl_->pid > 0 && !impl_->exited) {
        ::kill(impl_->pid, SIGKILL);
        int status = 0;
        ::waitpid(impl_->pid, &status, 0);
    }
    for (int fd : {impl_->out, impl_->err}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void CliProcess::signal(int number) {
    // Never kill(-1, ...) or kill(0, ...): a program that did not start (or was reaped) has no
    // pid, and those would signal every process of the user, or the test's own group.
    if (impl_->pid <= 0 || impl_->exited) {
        ADD_FAILURE() << "no running program to signal";
        return;
    }
    ::kill(impl_->pid, number);
}

void CliProcess::requestStop() {
    signal(SIGTERM);
}

std::string CliProcess::stopRequestName() {
    return "SIGTERM";
}

void CliProcess::kill() {
    signal(SIGKILL);
}

int CliProcess::wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        if (::waitpid(impl_->pid, &status, WNOHANG) == impl_->pid) {
            impl_->exited = true;
            // What the child wrote before it ended; bounded in case a pipe stays open.
            for (int i = 0; i < 10000 && (impl_->out >= 0 || impl_->err >= 0) && pump(10); ++i) {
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

bool CliProcess::pump(int timeoutMs) {
    pollfd fds[2] = {{impl_->out, POLLIN, 0}, {impl_->err, POLLIN, 0}};
    if (impl_->out < 0 && impl_->err < 0) {
        return false;
    }
    const int n = ::poll(fds, 2, timeoutMs);
    if (n <= 0) {
        return n == 0 || errno == EINTR;
    }
    std::string *targets[2] = {&stdout_, &stderr_};
    int *fdsOwned[2] = {&impl_->out, &impl_->err};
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

} // namespace vexlor::test
