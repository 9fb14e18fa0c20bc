#pragma once
// One attempt at a time to reopen a lost port, made on a thread of its own so that the capture
// loop never waits for it.
//
// Principles of operation. Reopening can take long: a remote port whose host drops packets
// holds a connect until its time-out, a server that accepts but never negotiates holds the set-up
// until its time-out, a host name can take seconds to resolve. Meanwhile the other port must go
// on forwarding, sends must go out and a close must return at once. So the loop only starts an
// attempt (start()), goes on with its passes, and picks the outcome up (take()) on a later pass;
// the attempt's end wakes it through the callback given at construction.
//
// Each attempt runs on a detached thread that shares only the attempt's own state with this
// object. abandon() (also done by the destructor) cuts that link: the attempt runs to its end on
// its own, closes the port it may have opened and wakes nobody. So neither a close nor the
// destruction of the capture ever waits for an attempt, at the price that an abandoned attempt
// may still hold its device (or connection) for as long as the open takes to give up.
//
// Threads: start(), running(), take() and abandon() belong to one thread at a time (the capture
// loop while active, the host while it is quiescent); the wake callback is called on the
// attempt's thread, never after abandon() has returned.

#include "capture/port_reopener.h"

#include <functional>
#include <memory>

namespace vexlor {

class ReopenAttempt {
public:
    explicit ReopenAttempt(std::function<void()> wake);
    ~ReopenAttempt(); // abandons the attempt in progress
    ReopenAttempt(const ReopenAttempt &) = delete;
    ReopenAttempt &operator=(const ReopenAttempt &) = delete;

    // Starts reopener on its own thread unless an attempt is in progress; true when started.
    // A reopener is copied into the attempt, so it must own what it uses. False too when no
    // thread can be made (the attempt counts as failed; the caller tries again later).
    bool start(const PortReopener &reopener);

    // Whether an attempt has started and its outcome not yet been taken.
    bool running() const { return state_ != nullptr; }

    struct Outcome {
        bool finished = false;            // false: still running (or none started)
        std::unique_ptr<SerialPort> port; // the open port, or null when it is not back
        PortError error;                  // why not, when port is null
    };
    // The outcome of the attempt in progress once it has finished; it is taken only once.
    Outcome take();

    // Forgets the attempt in progress (see above); nothing to do when there is none.
    void abandon();

private:
    struct State;
    std::function<void()> wake_;
    std::shared_ptr<State> state_;
};

} // namespace vexlor
