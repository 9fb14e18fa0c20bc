// Modbus RTU: slave address, PDU, CRC-16/MODBUS low byte first. The frame is what the line's
// silence (3.5 characters) delimited, so its length is the PDU's length.

#include "convert/checksum.h"
#include "decode/decoder.h"
#include "decode/decoder_registry.h"
#include "decode/field_text.h"
#include "decode/modbus_exchange.h"
#include "decode/modbus_pdu.h"

namespace vexlor {
namespace {

// Everything below relies on this minimum having been tested: the CRC reads the last two bytes and
// the PDU is the frame less three, so 4 bytes leave a PDU of at least the function code.
constexpr std::size_t minLength = 4;   // address, function, CRC
constexpr std::size_t maxLength = 256; // the serial line's limit for one frame

// The last byte is the high half, so a frame ending in 34 12 (hex) gives 0x1234. The frame must
// hold at least two bytes; both callers test the length first.
unsigned crcInFrame(std::span<const std::uint8_t> b) {
    return b[b.size() - 2] | (static_cast<unsigned>(b[b.size() - 1]) << 8);
}

class ModbusRtuDecoder final : public Decoder {
public:
    explicit ModbusRtuDecoder(const DecoderOptions &options)
        : exchange_(options.responseTimeoutUs) {}

    std::string_view name() const override { return "modbus-rtu"; }

    // The order matters: length, then CRC, then the exchange. A frame that fails either test
    // returns early and leaves the request/response state in exchange_ as it was.
    FrameCheck check(std::int64_t index, const FrameBytes &frame) override {
        const std::span<const std::uint8_t> b = frame.bytes;
        FrameCheck result;
        if (b.size() < minLength || b.size() > maxLength) {
            result.verdict = Verdict::Malformed;
            result.problem =
                b.size() < minLength ? "shorter than 4 bytes" : "longer than 256 bytes";
            return result;
        }
        if (computeChecksum(ChecksumKind::Crc16Modbus, b.first(b.size() - 2)) != crcInFrame(b)) {
            result.verdict = Verdict::BadChecksum;
            result.problem = "CRC does not match";
            return result;
        }
        // Drops the address in front and the two CRC bytes behind: an 8-byte frame passes on 5 PDU
        // bytes starting at index 1.
        return exchange_.check(index, frame, b[0], b.subspan(1, b.size() - 3));
    }

    void takeUnanswered(std::int64_t nowUs, std::vector<std::int64_t> &indexes) override {
        exchange_.takeUnanswered(nowUs, indexes);
    }

    void describe(const FrameBytes &frame, const FrameCheck &check, const FrameBytes *request,
                  FrameDescription &out) const override {
        out = {};
        const std::span<const std::uint8_t> b = frame.bytes;
        // No field is listed here; the summary takes its wording from check.problem, so check has
        // to be the result for this same frame.
        if (b.size() < minLength || b.size() > maxLength) {
            out.summary = std::string(check.problem) + ": " + hexBytes(b, 16);
            return;
        }
        out.summary = modbusSlavePrefix(b[0]);
        out.fields.push_back({"Slave address", 0, 1, std::to_string(b[0]), {}});
        // Stays empty when there is no request or its length is out of range, which keeps the
        // subtraction of 3 from wrapping.
        std::span<const std::uint8_t> asked;
        if (request != nullptr && request->bytes.size() >= minLength &&
            request->bytes.size() <= maxLength)
            asked = request->bytes.subspan(1, request->bytes.size() - 3);
        describeModbusPdu(b.subspan(1, b.size() - 3), check.role, asked, PduPlacement{1, 1}, out);
        const unsigned crc = crcInFrame(b);
        const unsigned expected = computeChecksum(ChecksumKind::Crc16Modbus, b.first(b.size() - 2));
        // Computed again rather than taken from check, so a frame with a bad CRC still shows both
        // the received and the expected value.
        out.fields.push_back({"CRC", b.size() - 2, 2, hexNumber(crc, 4),
                              crc == expected ? "ok" : "expected " + hexNumber(expected, 4)});
    }

private:
    ModbusExchange exchange_;
};

} // namespace

std::unique_ptr<Decoder> makeModbusRtuDecoder(const DecoderOptions &options) {
    return std::make_unique<ModbusRtuDecoder>(options);
}

} // namespace vexlor
