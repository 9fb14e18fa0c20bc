// ReopenAttempt: a reopener run on a detached thread, its outcome handed over under a mutex.

#include "capture/reopen_attempt.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace vexlor {

// What an attempt's thread and its owner share. The owner drops its reference on abandon(); the
// thread keeps its own until it ends.
struct ReopenAttempt::State {
    std::mutex mutex;
    bool finished = false;
    bool abandoned = false;
    std::unique_ptr<SerialPort> port;
    PortError error;
    std::function<void()> wake;
};

ReopenAttempt::ReopenAttempt(std::function<void()> wake)
    : wake_(std::move(wake)) {}

ReopenAttempt::~ReopenAttempt() {
    abandon();
}

bool ReopenAttempt::start(const PortReopener &reopener) {
    if (state_ != nullptr || !reopener) {
        return false;
    }
    auto state = std::make_shared<State>();
    state->wake = wake_;
    try {
        std::thread([state, reopener] {
            auto [port, error] = reopener();
            const std::lock_guard lock(state->mutex);
            if (state->abandoned) {
                return; // nobody wants it: the port closes here, on this thread
            }
            state->port = std::move(port);
            state->error = error;
            state->finished = true;
            // Under the lock, so that abandon() returns only once no wake is under way.
            if (state->wake) {
                state->wake();
            }
        }).detach();
    } catch (const std::system_error &) {
        return false;
    }
    state_ = std::move(state);
    return true;
}

ReopenAttempt::Outcome ReopenAttempt::take() {
    Outcome outcome;
    if (state_ == nullptr) {
        return outcome;
    }
    {
        const std::lock_guard lock(state_->mutex);
        if (!state_->finished) {
            return outcome;
        }
        outcome.finished = true;
        outcome.port = std::move(state_->port);
        outcome.error = state_->error;
    }
    state_.reset();
    return outcome;
}

void ReopenAttempt::abandon() {
    if (state_ == nullptr) {
        return;
    }
    std::unique_ptr<SerialPort> unused;
    {
        const std::lock_guard lock(state_->mutex);
        state_->abandoned = true;
        state_->wake = nullptr;
        unused = std::move(state_->port); // an attempt that finished but was never taken
    }
    state_.reset();
}

} // namespace vexlor
