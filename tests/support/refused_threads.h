#pragma once
// A process in which the system refuses new threads, for as long as the object lives: new
// threads ask for a stack of 1 GB and the address space may grow by only `room` bytes more, so a
// stack cached from an earlier thread cannot stand in and no overcommit setting lets it through.
// What needs less (a small capture log and its times) still fits. Both are restored at the end.
// Only while this is the one thread that creates threads or maps memory in earnest.

#include <cstddef>
#include <sys/resource.h>

namespace vexlor::test {

class RefusedThreads {
public:
    explicit RefusedThreads(std::size_t room = std::size_t{256} << 20);
    ~RefusedThreads();
    RefusedThreads(const RefusedThreads &) = delete;
    RefusedThreads &operator=(const RefusedThreads &) = delete;

    // False when the limits could not be set (the test then has nothing to show).
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    bool stackSet_ = false;
    bool limitSet_ = false;
    std::size_t oldStack_ = 0;
    rlimit oldLimit_{};
};

} // namespace vexlor::test
