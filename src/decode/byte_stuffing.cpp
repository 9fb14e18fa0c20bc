/*
 * Gives a frame its verdict and its words through the derived protocol's problemOf() and
 * unstuff(), with the same order of steps for every protocol.
 */
#include "decode/byte_stuffing.h"

#include "decode/field_text.h"

#include <string>

namespace vexlor {

FrameCheck ByteStuffingDecoder::check(std::int64_t, const FrameBytes &frame) {
    FrameCheck result;
    result.problem = problemOf(frame.bytes);
    if (!result.problem.empty())
        result.verdict = Verdict::Malformed;
    return result;
}

void ByteStuffingDecoder::describe(const FrameBytes &frame, const FrameCheck &, const FrameBytes *,
                                   FrameDescription &out) const {
    out = {};
    // Worked out again from the bytes, as the passed check is not used. unstuff() expects a well
    // formed frame, so a problem has to return first.
    const std::string_view problem = problemOf(frame.bytes);
    if (!problem.empty()) {
        out.summary =
            std::string(title_) + ": " + std::string(problem) + ": " + hexBytes(frame.bytes, 16);
        return;
    }
    std::vector<std::uint8_t> payload;
    unstuff(frame.bytes, payload, out.fields);
    out.summary = payloadSummary(title_, payload);
}

} // namespace vexlor
