#pragma once
// Keeps a window's commands from running nested inside one another.
//
// The host's waits (closing the ports, stopping the capture, waiting for the send queue) process
// window messages so that every window keeps painting. A command that arrives meanwhile for the
// same window (Active pressed again, Clear, a send, closing the window) must not run inside the
// wait: it is queued and runs after the command in progress has returned, in arrival order.

#include <deque>
#include <functional>
#include <memory>

namespace vexlor {

class CommandGate {
public:
    CommandGate() = default;
    // A command may end with the gate's owner destroyed (a window freed inside its own close);
    // the running command then stops touching the gate and the queued commands are dropped.
    ~CommandGate() { *alive_ = false; }
    CommandGate(const CommandGate &) = delete;
    CommandGate &operator=(const CommandGate &) = delete;

    // Runs command now, or queues it if a command of this gate is in progress. Queued commands
    // run, in order, as soon as the running command returns.
    void run(std::function<void()> command);

    // True while a command of this gate runs (including its waits).
    bool busy() const { return running_; }

    // Drops queued commands that have not started (the window is going away).
    void discardPending() { pending_.clear(); }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool running_ = false;
    std::deque<std::function<void()>> pending_;
};

} // namespace vexlor
