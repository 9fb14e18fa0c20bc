#include "capture/host_wait.h"

#include <chrono>
#include <thread>

namespace vexlor {

namespace {

// Between polls (ms). Short against the loop's idle window (Idle is set for about 1 ms of every
// inactive pass), long enough that a wait costs next to no processor time.
constexpr int kPollPauseMs = 1;

} // namespace

bool waitUntil(const std::function<bool()> &done, const MessagePump &pump,
               const std::function<bool()> &cancelled) {
    for (;;) {
        if (cancelled && cancelled()) {
            return false;
        }
        if (done()) {
            return true;
        }
        if (pump) {
            pump();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollPauseMs));
    }
}

} // namespace vexlor
