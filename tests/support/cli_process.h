#pragma once
// The built vexlor-cli run as a child process: its standard output and error come back through
// pipes, standard input is the null device, and the environment is this process's (so
// VEXLOR_COM<n> mappings made by the test apply). One implementation per platform
// (cli_process_posix.cpp, cli_process_win.cpp).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vexlor::test {

// The program under test, in the build folder of the running test program.
std::string cliPath();

class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string> &args);
    ~CliProcess(); // a process still running is killed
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

#ifndef _WIN32
    void signal(int number);
#endif
    // The request a user makes to end a capture: SIGTERM on POSIX, Ctrl+C on Windows (there it
    // reaches every vexlor-cli that this test program runs: see cli_process_win.cpp).
    void requestStop();
    // How the tool names that request when it stops ("SIGTERM", "Ctrl+C").
    static std::string stopRequestName();
    // Ends the process at once, as SIGKILL or the task manager does.
    void kill();

    // Waits for the exit (reading the pipes meanwhile); the exit code, or -1 when the process
    // was killed (by a signal or kill()) or did not end in time (it is then killed).
    int wait(int timeoutMs = 30000);

    const std::string &out() const {
        return stdout_;
    }
    const std::string &err() const {
        return stderr_;
    }

private:
    // Waits up to timeoutMs for output and appends what came; false when both pipes are closed
    // (nothing more can come).
    bool pump(int timeoutMs);

    struct Impl;
    std::unique_ptr<Impl> impl_;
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
