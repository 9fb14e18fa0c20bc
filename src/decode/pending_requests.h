#pragma once
// PendingRequests: the requests of a request/response protocol that still wait for their
// response, for decoders that pair the two.
//
// Bounded: at most `capacity` requests wait at once; a request added to a full set pushes out
// the oldest, which counts as unanswered. A response is paired with the oldest waiting request
// of the other direction that has the same key (the decoder's choice: for Modbus the slave
// address and the function). Requests whose time-out ran out are reported by takeUnanswered()
// and forgotten, so a late response finds nothing to pair with.
//
// Each request carries a few bytes of context (the start of its message), enough for a decoder
// to tell whether a response answers what was asked.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vexlor {

class PendingRequests {
public:
    static constexpr std::size_t capacity = 16;

    struct Request {
        std::int64_t index = 0;
        std::int64_t startUs = 0;
        bool transmitted = false;
        std::uint32_t key = 0;
        std::array<std::uint8_t, 12> context{};
        std::uint8_t contextLength = 0;
    };

    explicit PendingRequests(std::int64_t timeoutUs);

    void add(const Request &request);

    // The request of the other direction than the response's with this key, still in time at
    // nowUs; nullptr when none. The pointer is valid until the next non-const call.
    const Request *find(std::uint32_t key, bool responseTransmitted, std::int64_t nowUs) const;

    // Removes the request find() returned.
    void remove(const Request *request);

    // Every request of this direction counts as unanswered now: its sender has moved on.
    void supersede(bool transmitted);

    // See Decoder::takeUnanswered.
    void takeUnanswered(std::int64_t nowUs, std::vector<std::int64_t> &indexes);

private:
    void drop(std::size_t at); // forget entry at, keeping the order of the others

    std::int64_t timeoutUs_;
    std::array<Request, capacity> waiting_{}; // oldest first
    std::size_t count_ = 0;
    std::array<std::int64_t, capacity + 1> given_up_{}; // unanswered, not yet reported
    std::size_t givenUpCount_ = 0;
};

} // namespace vexlor
