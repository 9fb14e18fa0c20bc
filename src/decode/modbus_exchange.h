#pragma once
// ModbusExchange: which Modbus frames are requests and which are responses, and which response
// answers which request; the part of the RTU and ASCII decoders that does not depend on the
// wrapping.
//
// The bytes of a frame do not always say which it is, so this decides in order:
// 1. a frame that can be a response, from the other side than a request of the same slave and
//    function still waiting, is that request's response;
// 2. otherwise a frame that can be a request is one, unless the master is known to be on the
//    other side;
// 3. otherwise a frame that can be a response answers nothing: unexpected;
// 4. anything else is malformed.
// The first pair found tells which side the master is on; from then on the direction decides.
// A new request from the master gives up on the ones it sent before (a Modbus master waits for
// one answer at a time). Broadcasts (slave 0) expect no answer.

#include "decode/decoded_frame.h"
#include "decode/pending_requests.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vexlor {

class ModbusExchange {
public:
    explicit ModbusExchange(std::int64_t responseTimeoutUs)
        : pending_(responseTimeoutUs) {}

    // The check of a frame whose wrapping and check bytes were found good.
    FrameCheck check(std::int64_t index, const FrameBytes &frame, std::uint8_t slave,
                     std::span<const std::uint8_t> pdu);

    void takeUnanswered(std::int64_t nowUs, std::vector<std::int64_t> &indexes) {
        pending_.takeUnanswered(nowUs, indexes);
    }

private:
    enum class MasterSide : std::uint8_t { Unknown, Transmitted, Received };
    PendingRequests pending_;
    MasterSide master_ = MasterSide::Unknown;
};

} // namespace vexlor
