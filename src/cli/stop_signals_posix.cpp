// StopSignals on POSIX: one handler for all the stop signals stores the number and notifies a
// self-pipe (both async-signal-safe); waitFor() polls the pipe.
//
// Left alone: the signals that report a fault of this program (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS, SIGABRT): a handler that returns would only run into the fault again; and
// SIGPIPE, which main() ignores so that writes to a closed pipe fail as errors instead.

#include "cli/stop_signals.h"

#include <array>
#include <atomic>
#include <csignal>
#include <poll.h>

#include <algorithm>
#include <climits>
#include <string_view>

#include "serialport/self_pipe.h"

namespace vexlor::cli {

namespace {

struct Named {
    int number;
    std::string_view name;
};

// The terminating signals a capture stops on, besides the real-time ones.
const Named kStopSignals[] = {
    {SIGINT, "SIGINT"},       {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
    {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"},     {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGIO, "SIGIO"},
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
};

constexpr int kSlots = 65; // signal numbers 1..64 (Linux's NSIG)

// Lock-free, so safe to store and load from a handler on whichever thread the signal lands on.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<const SelfPipe *> gPipe{nullptr};
static_assert(std::atomic<const SelfPipe *>::is_always_lock_free);

struct Saved {
    bool installed = false;
    struct sigaction old {};
};
std::array<Saved, kSlots> gSaved;
bool gOk = false;
SelfPipe *gOwnPipe = nullptr;

extern "C" void onStopSignal(int number) {
    gSignal.store(number);
    if (const SelfPipe *pipe = gPipe.load()) {
        pipe->notify(); // keeps errno
    }
}

bool alwaysCaught(int number) {
    return number == SIGINT || number == SIGTERM;
}

// Installs the handler for number; false only when the system refuses.
bool install(int number) {
    if (number <= 0 || number >= kSlots) {
        return true;
    }
    Saved &saved = gSaved[static_cast<std::size_t>(number)];
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) != 0) {
        return false;
    }
    if (current.sa_handler == SIG_IGN && !alwaysCaught(number)) {
        return true; // the user (or nohup) asked for it to be ignored
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(number, &action, &saved.old) != 0) {
        return false;
    }
    saved.installed = true;
    return true;
}

} // namespace

StopSignals::StopSignals() {
    gSignal.store(0);
    gOwnPipe = new SelfPipe;
    if (!gOwnPipe->ok()) {
        return;
    }
    gPipe.store(gOwnPipe);
    bool all = true;
    for (const Named &s : kStopSignals) {
        all = install(s.number) && all;
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        all = install(number) && all;
    }
    gOk = all;
}

StopSignals::~StopSignals() {
    for (std::size_t number = 0; number < gSaved.size(); ++number) {
        if (gSaved[number].installed) {
            ::sigaction(static_cast<int>(number), &gSaved[number].old, nullptr);
            gSaved[number] = Saved{};
        }
    }
    gPipe.store(nullptr); // no handler of ours is left to use it
    delete gOwnPipe;
    gOwnPipe = nullptr;
    gOk = false;
}

bool StopSignals::ok() const {
    return gOk;
}

bool StopSignals::raised() const {
    return gSignal.load() != 0;
}

std::string StopSignals::signalName() const {
    const int number = gSignal.load();
    if (number == 0) {
        return {};
    }
    for (const Named &s : kStopSignals) {
        if (s.number == number) {
            return std::string(s.name);
        }
    }
    if (number >= SIGRTMIN && number <= SIGRTMAX) {
        return "SIGRTMIN+" + std::to_string(number - SIGRTMIN);
    }
    return "signal " + std::to_string(number);
}

const char *StopSignals::howToStop() {
    return "Ctrl+C or SIGTERM";
}

namespace {

// Waits for a request, the timeout or descriptor (poll leaves a negative one out).
void waitForRequest(std::chrono::milliseconds timeout, int descriptor) {
    pollfd p[2] = {{gOwnPipe != nullptr ? gOwnPipe->readFd() : -1, POLLIN, 0},
                   {descriptor, POLLIN, 0}};
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX);
    if (::poll(p, 2, static_cast<int>(ms)) > 0 && (p[0].revents & POLLIN) != 0) {
        gOwnPipe->drain();
    }
}

} // namespace

bool StopSignals::waitFor(std::chrono::milliseconds timeout, const HostSignal &wake) {
    if (!raised()) {
        waitForRequest(timeout, wake.descriptor());
    }
    return raised();
}

bool StopSignals::waitFor(std::chrono::milliseconds timeout) {
    if (!raised()) {
        waitForRequest(timeout, -1);
    }
    return raised();
}

} // namespace vexlor::cli
