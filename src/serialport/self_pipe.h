#pragma once
// A self-pipe: the way a signal handler or another thread ends a poll() on POSIX. The read end
// is polled for POLLIN next to whatever else the waiter watches; notify() puts one byte in.
//
// Both ends are non-blocking and close on exec. notify() is async-signal-safe and keeps errno as
// it found it; when the pipe is full a wake-up is already pending and the byte is not needed.
// POSIX only: the Windows counterparts wait on an event instead.

namespace vexlor {

class SelfPipe {
public:
    SelfPipe();
    ~SelfPipe();
    SelfPipe(const SelfPipe &) = delete;
    SelfPipe &operator=(const SelfPipe &) = delete;

    // False when the pipe could not be made (descriptors ran out); errorCode() then says why.
    bool ok() const { return readEnd_ >= 0; }
    int errorCode() const { return error_; }

    int readFd() const { return readEnd_; }

    void notify() const noexcept;
    // Empties the pipe; true when it held at least one byte.
    bool drain() const noexcept;

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
    int error_ = 0;
};

} // namespace vexlor
