// Modbus ASCII: ':' then the slave address, the PDU and the LRC as pairs of hex digits, then
// CR LF. The LRC is the two's complement of the 8-bit sum of the address and PDU bytes.

#include "decode/decoder.h"
#include "decode/decoder_registry.h"
#include "decode/field_text.h"
#include "decode/modbus_exchange.h"
#include "decode/modbus_pdu.h"

#include <array>

namespace vexlor {
namespace {

// Address, up to 253 PDU bytes and the LRC: the frame is read into a buffer of this size, so no
// frame, however long, makes the decoder allocate.
constexpr std::size_t maxBinary = 256;

// What readFrame found. Only when problem is empty do length and lrcOk describe the frame; after a
// failure length stays 0, and binary may hold the bytes decoded before the bad digit.
struct AsciiFrame {
    std::array<std::uint8_t, maxBinary> binary{};
    std::size_t length = 0; // address + PDU + LRC
    std::string_view problem;
    bool lrcOk = false;
};

AsciiFrame readFrame(std::span<const std::uint8_t> b) {
    AsciiFrame f;
    if (b.empty() || b[0] != ':') {
        f.problem = "no ':' at the start";
        return f;
    }
    // The size is tested first, so the subtractions can't wrap below zero and the colon, CR and LF
    // are three separate bytes.
    if (b.size() < 3 || b[b.size() - 2] != '\r' || b[b.size() - 1] != '\n') {
        f.problem = "no CR LF at the end";
        return f;
    }
    const std::size_t digits = b.size() - 3;
    if (digits % 2 != 0) {
        f.problem = "odd number of hex digits";
        return f;
    }
    // Six digits are one byte each of address, function and LRC. Callers rely on this minimum when
    // they take length - 2 as the PDU size.
    if (digits < 6) {
        f.problem = "shorter than address, function and LRC";
        return f;
    }
    // Must come before the decoding loop, which writes to the fixed buffer without a bounds check:
    // 512 digits fill it exactly.
    if (digits / 2 > maxBinary) {
        f.problem = "longer than 256 bytes";
        return f;
    }
    for (std::size_t i = 0; i < digits / 2; ++i) {
        const int hi = hexDigitValue(b[1 + 2 * i]), lo = hexDigitValue(b[2 + 2 * i]);
        if (hi < 0 || lo < 0) {
            f.problem = "not a hex digit";
            return f;
        }
        f.binary[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    f.length = digits / 2;
    unsigned sum = 0;
    for (std::size_t i = 0; i < f.length; ++i)
        sum += f.binary[i];
    // The sum includes the LRC, which cancels the other bytes modulo 256: 01 + 03 + FC is 0x100,
    // whose low byte is 0.
    f.lrcOk = (sum & 0xFFu) == 0;
    return f;
}

// Negates the sum of everything before the LRC: for 01 03 it is 0x100 - 0x04 = 0xFC. The outer
// mask turns 0x100 into 0 when the low byte of the sum is 0.
std::uint8_t expectedLrc(const AsciiFrame &f) {
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < f.length; ++i)
        sum += f.binary[i];
    return static_cast<std::uint8_t>((0x100u - (sum & 0xFFu)) & 0xFFu);
}

// check and describe each parse the frame afresh. Only exchange_ carries state from one frame to
// the next, so check has to see the frames in the order they occurred.
class ModbusAsciiDecoder final : public Decoder {
public:
    explicit ModbusAsciiDecoder(const DecoderOptions &options)
        : exchange_(options.responseTimeoutUs) {}

    std::string_view name() const override { return "modbus-ascii"; }

    // A frame with bad wrapping or a bad LRC returns before exchange_ sees it, so it neither
    // starts a wait nor ends one.
    FrameCheck check(std::int64_t index, const FrameBytes &frame) override {
        const AsciiFrame f = readFrame(frame.bytes);
        FrameCheck result;
        if (!f.problem.empty()) {
            result.verdict = Verdict::Malformed;
            result.problem = f.problem;
            return result;
        }
        if (!f.lrcOk) {
            result.verdict = Verdict::BadChecksum;
            result.problem = "LRC does not match";
            return result;
        }
        return exchange_.check(index, frame, f.binary[0],
                               std::span(f.binary).subspan(1, f.length - 2));
    }

    void takeUnanswered(std::int64_t nowUs, std::vector<std::int64_t> &indexes) override {
        exchange_.takeUnanswered(nowUs, indexes);
    }

    void describe(const FrameBytes &frame, const FrameCheck &check, const FrameBytes *request,
                  FrameDescription &out) const override {
        out = {};
        const AsciiFrame f = readFrame(frame.bytes);
        if (!f.problem.empty()) {
            out.summary = std::string(f.problem) + ": " + printableText(frame.bytes, 40);
            return;
        }
        out.summary = modbusSlavePrefix(f.binary[0]);
        out.fields.push_back({"Slave address", 1, 2, std::to_string(f.binary[0]), {}});
        // Declared outside the if because askedPdu views its buffer until describeModbusPdu
        // returns.
        AsciiFrame asked;
        std::span<const std::uint8_t> askedPdu;
        if (request != nullptr) {
            asked = readFrame(request->bytes);
            if (asked.problem.empty())
                askedPdu = std::span(asked.binary).subspan(1, asked.length - 2);
        }
        // PDU byte 0 starts at frame offset 3, after the colon and two address digits, and each
        // byte takes two characters, so PDU byte 1 is at offset 5.
        describeModbusPdu(std::span(f.binary).subspan(1, f.length - 2), check.role, askedPdu,
                          PduPlacement{3, 2}, out);
        const std::uint8_t lrc = f.binary[f.length - 1];
        const std::uint8_t expected = expectedLrc(f);
        // With 8 binary bytes the LRC is byte 7 and its digits start at offset 1 + 2 * 7 = 15.
        out.fields.push_back({"LRC", 1 + 2 * (f.length - 1), 2, hexNumber(lrc, 2),
                              lrc == expected ? "ok" : "expected " + hexNumber(expected, 2)});
    }

private:
    ModbusExchange exchange_;
};

} // namespace

std::unique_ptr<Decoder> makeModbusAsciiDecoder(const DecoderOptions &options) {
    return std::make_unique<ModbusAsciiDecoder>(options);
}

} // namespace vexlor
