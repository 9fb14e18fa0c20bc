#include "capture/host_wait.h"

#include <chrono>
#include <thread>

namespace vexlor {

namespace {

// Between polls (ms). Short, as a quiescent loop keeps Idle set while it sleeps; long enough that
// a wait costs next to no processor time.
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
