#include "capture/command_gate.h"

#include <utility>

namespace vexlor {

void CommandGate::run(std::function<void()> command) {
    if (running_) {
        pending_.push_back(std::move(command));
        return;
    }
    running_ = true;
    const std::shared_ptr<bool> alive = alive_;
    command();
    // Commands queued meanwhile run now, each to its end before the next; a command may queue
    // further ones, which join the end of the line. A command that destroyed the gate ends it.
    while (*alive && !pending_.empty()) {
        auto next = std::move(pending_.front());
        pending_.pop_front();
        next();
    }
    if (*alive) {
        running_ = false;
    }
}

} // namespace vexlor
