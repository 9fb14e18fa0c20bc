// SLIP: the payload with END (0xC0) escaped as ESC ESC_END (0xDB 0xDC) and ESC as ESC ESC_ESC
// (0xDB 0xDD), closed by END. Senders often open a frame with END too, to flush line noise, so
// any number of leading ENDs belong to the frame. A frame of ENDs alone is an empty packet,
// which that habit produces between frames; it is no error.
//
// Frames are independent: the decoder keeps no state.

#include "decode/byte_stuffing.h"
#include "decode/decoder_registry.h"
#include "decode/field_text.h"

namespace vexlor {
namespace {

constexpr std::uint8_t end = 0xC0, esc = 0xDB, escEnd = 0xDC, escEsc = 0xDD;

struct SlipReading {
    std::string_view problem;
    std::size_t bodyStart = 0; // after the leading ENDs
    std::size_t bodyEnd = 0;   // the closing END
    std::size_t payloadLength = 0;
};

SlipReading readSlip(std::span<const std::uint8_t> b) {
    SlipReading r;
    while (r.bodyStart < b.size() && b[r.bodyStart] == end)
        ++r.bodyStart;
    if (b.empty() || b.back() != end) {
        r.problem = "no END at the end";
        return r;
    }
    r.bodyEnd = b.size() - 1;
    if (r.bodyStart > r.bodyEnd) // ENDs only
        r.bodyStart = r.bodyEnd;
    for (std::size_t i = r.bodyStart; i < r.bodyEnd; ++i) {
        if (b[i] == end) {
            r.problem = "END inside the frame";
            return r;
        }
        if (b[i] == esc) {
            if (i + 1 >= r.bodyEnd || (b[i + 1] != escEnd && b[i + 1] != escEsc)) {
                r.problem = "ESC not followed by ESC_END or ESC_ESC";
                return r;
            }
            ++i;
        }
        ++r.payloadLength;
    }
    return r;
}

class SlipDecoder final : public ByteStuffingDecoder {
public:
    SlipDecoder()
        : ByteStuffingDecoder("slip", "SLIP") {}

private:
    std::string_view problemOf(std::span<const std::uint8_t> frame) const override {
        return readSlip(frame).problem;
    }

    void unstuff(std::span<const std::uint8_t> b, std::vector<std::uint8_t> &payload,
                 std::vector<DecodedField> &fields) const override {
        const SlipReading r = readSlip(b);
        payload.reserve(r.payloadLength);
        for (std::size_t i = r.bodyStart; i < r.bodyEnd; ++i) {
            if (b[i] == esc)
                payload.push_back(b[++i] == escEnd ? end : esc);
            else
                payload.push_back(b[i]);
        }
        if (r.bodyStart > 0)
            fields.push_back(
                {"Leading END", 0, r.bodyStart, std::to_string(r.bodyStart), "flushes the line"});
        fields.push_back({"Payload", r.bodyStart, r.bodyEnd - r.bodyStart, hexBytes(payload, 64),
                          byteCount(payload.size())});
        fields.push_back({"END", r.bodyEnd, 1, "0xC0", {}});
    }
};

} // namespace

std::unique_ptr<Decoder> makeSlipDecoder(const DecoderOptions &) {
    return std::make_unique<SlipDecoder>();
}

} // namespace vexlor
