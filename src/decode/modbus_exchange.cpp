/*
 * Gives a Modbus frame its role and verdict from the shape of its PDU, its direction and the
 * requests still waiting. A frame is first tried as the answer to a waiting request, then as a new
 * request, and last reported as unexpected or malformed. pending_ and master_ change as frames
 * pass, so the result depends on feeding them in order.
 */
#include "decode/modbus_exchange.h"

#include "decode/modbus_pdu.h"

#include <algorithm>

namespace vexlor {
namespace {
constexpr std::uint8_t broadcast = 0;
constexpr std::uint8_t highestSlave = 247; // 248..255 are reserved

// Leaves out the exception bit, so exception 0x83 from slave 1 finds request 0x03: both give key
// 0x0103.
std::uint32_t keyOf(std::uint8_t slave, std::uint8_t function) {
    return (static_cast<std::uint32_t>(slave) << 8) | (function & 0x7Fu);
}
} // namespace

FrameCheck ModbusExchange::check(std::int64_t index, const FrameBytes &frame, std::uint8_t slave,
                                 std::span<const std::uint8_t> pdu) {
    FrameCheck result;
    if (pdu.empty()) {
        result.verdict = Verdict::Malformed;
        result.problem = "no function code";
        return result;
    }
    const MasterSide side = frame.transmitted ? MasterSide::Transmitted : MasterSide::Received;
    // Until the master's side is known, fromMaster and fromSlave are both false and direction
    // rules out neither role.
    const bool masterKnown = master_ != MasterSide::Unknown;
    const bool fromMaster = masterKnown && side == master_;
    const bool fromSlave = masterKnown && side != master_;
    const bool canRequest = couldBeModbusRequest(pdu);
    const bool canRespond = couldBeModbusResponse(pdu);
    const PendingRequests::Request *request =
        canRespond && !fromMaster
            ? pending_.find(keyOf(slave, pdu[0]), frame.transmitted, frame.startUs)
            : nullptr;

    if (request != nullptr) {
        result.role = FrameRole::Response;
        result.peer = request->index;
        result.responseUs = frame.startUs - request->startUs;
        const std::span<const std::uint8_t> asked(request->context.data(), request->contextLength);
        // Only the start of a long request is kept; that is all the comparison reads.
        result.problem = modbusResponseMismatch(asked, pdu);
        // A mismatched response still keeps its peer and ends the wait; only the verdict shows the
        // difference.
        if (!result.problem.empty())
            result.verdict = Verdict::Unexpected;
        master_ = frame.transmitted ? MasterSide::Received : MasterSide::Transmitted;
        // Removed last, because request and asked refer to the stored request up to this point.
        pending_.remove(request);
        return result;
    }
    if (canRequest && !fromSlave) {
        result.role = FrameRole::Request;
        // Returns before supersede, so a request to a reserved address leaves earlier requests
        // waiting.
        if (slave > highestSlave) {
            result.verdict = Verdict::Malformed;
            result.problem = "slave address above 247";
            return result;
        }
        // Done for broadcasts too, and before add so that the new request is not among those given
        // up.
        pending_.supersede(frame.transmitted);
        if (slave != broadcast) {
            PendingRequests::Request waiting;
            waiting.index = index;
            waiting.startUs = frame.startUs;
            waiting.transmitted = frame.transmitted;
            waiting.key = keyOf(slave, pdu[0]);
            waiting.contextLength =
                static_cast<std::uint8_t>(std::min(pdu.size(), waiting.context.size()));
            std::copy_n(pdu.begin(), waiting.contextLength, waiting.context.begin());
            pending_.add(waiting);
        }
        return result;
    }
    // Tested before canRequest because some PDUs fit both shapes: a single register write from the
    // slave's side is reported as an unanswerable response, not as a request.
    if (canRespond) {
        result.role = FrameRole::Response;
        result.verdict = Verdict::Unexpected;
        result.problem = "response to no waiting request";
        return result;
    }
    if (canRequest) {
        result.role = FrameRole::Request;
        result.verdict = Verdict::Unexpected;
        result.problem = "request from the slave's side";
        return result;
    }
    result.verdict = Verdict::Malformed;
    result.problem = "not a Modbus request or response";
    return result;
}

} // namespace vexlor
