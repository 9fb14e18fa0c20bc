// COBS (consistent overhead byte stuffing): the payload cut at its zero bytes into blocks, each
// led by a code byte that says where the next zero was (code n: n - 1 data bytes follow, then a
// zero unless n is 255 or the frame ends); the frame closes with a zero byte, the only one in it.
//
// Frames are independent: the decoder keeps no state.

#include "decode/byte_stuffing.h"
#include "decode/decoder_registry.h"
#include "decode/field_text.h"

namespace vexlor {
namespace {

struct CobsReading {
    std::string_view problem;
    std::size_t encodedLength = 0; // before the closing zero
    std::size_t payloadLength = 0;
};

CobsReading readCobs(std::span<const std::uint8_t> b) {
    CobsReading r;
    if (b.empty() || b.back() != 0) {
        r.problem = "no zero byte at the end";
        return r;
    }
    const std::size_t n = b.size() - 1;
    r.encodedLength = n;
    if (n == 0) {
        r.problem = "empty frame";
        return r;
    }
    std::size_t i = 0;
    while (i < n) {
        const std::size_t code = b[i];
        if (code == 0) {
            r.problem = "zero byte inside the frame";
            return r;
        }
        if (i + code > n) {
            r.problem = "block runs past the frame's end";
            return r;
        }
        for (std::size_t k = i + 1; k < i + code; ++k) {
            if (b[k] == 0) {
                r.problem = "zero byte inside the frame";
                return r;
            }
        }
        r.payloadLength += code - 1;
        i += code;
        if (i < n && code != 0xFF)
            ++r.payloadLength; // the zero that the block stood for
    }
    return r;
}

class CobsDecoder final : public ByteStuffingDecoder {
public:
    CobsDecoder()
        : ByteStuffingDecoder("cobs", "COBS") {}

private:
    std::string_view problemOf(std::span<const std::uint8_t> frame) const override {
        return readCobs(frame).problem;
    }

    void unstuff(std::span<const std::uint8_t> b, std::vector<std::uint8_t> &payload,
                 std::vector<DecodedField> &fields) const override {
        const CobsReading r = readCobs(b);
        payload.reserve(r.payloadLength);
        for (std::size_t i = 0; i < r.encodedLength;) {
            const std::size_t code = b[i];
            payload.insert(payload.end(), b.begin() + static_cast<std::ptrdiff_t>(i + 1),
                           b.begin() + static_cast<std::ptrdiff_t>(i + code));
            i += code;
            if (i < r.encodedLength && code != 0xFF)
                payload.push_back(0);
        }
        fields.push_back(
            {"Payload", 0, r.encodedLength, hexBytes(payload, 64), byteCount(payload.size())});
        fields.push_back({"Delimiter", r.encodedLength, 1, "0x00", {}});
    }
};

} // namespace

std::unique_ptr<Decoder> makeCobsDecoder(const DecoderOptions &) {
    return std::make_unique<CobsDecoder>();
}

} // namespace vexlor
