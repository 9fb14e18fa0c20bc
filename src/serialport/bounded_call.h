#pragma once
// A blocking call that cannot be interrupted (a host name's look-up), made on a thread of its
// own so that its caller can give up on it at a deadline. A result that comes after the caller
// gave up is handed to a discard function on that thread, which frees what it holds. Without a
// thread to spare, the call is made on the caller's thread, without bound.

#include "serialport/read_deadline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace vexlor {

// work() -> Result; discard(Result &) for a late result. Nothing when the deadline passed
// first.
template<typename Result, typename Work, typename Discard>
std::optional<Result> callWithin(const Deadline &deadline, Work work, Discard discard) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        Result result{};
    };
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, work, discard]() mutable {
            Result result = work();
            const std::lock_guard lock(shared->mutex);
            if (shared->abandoned) {
                discard(result);
                return;
            }
            shared->result = std::move(result);
            shared->finished = true;
            shared->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return work();
    }
    std::unique_lock lock(shared->mutex);
    if (!shared->done.wait_for(lock, std::chrono::milliseconds(std::max(deadline.waitMs(), 0)),
                               [&] { return shared->finished; })) {
        shared->abandoned = true;
        return std::nullopt;
    }
    return std::move(shared->result);
}

} // namespace vexlor
