// Fuzz target for the decoders: any bytes, cut into frames, checked and described by one
// decoder, must give a verdict per frame without a crash, a read outside a frame or a field
// outside its frame.
//
// Input layout: byte 0 picks the decoder (the built-ins in registry order, then a user-defined
// format with a length field and a CRC, then the user-defined frame text parser fed the rest as
// text); then frames follow, each as a length byte, a byte whose low bit is the direction and
// whose other bits advance the clock in milliseconds, and that many bytes (fewer at the end).

#include "decode/decoder_registry.h"
#include "decode/user_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using namespace vexlor;

const UserFrameFormat &fuzzedFormat() {
    static const UserFrameFormat format =
        *parseUserFrame("fuzz: start=AA; length=at 1 size 2 big counts payload adjust 0; "
                        "checksum=crc-16/modbus over 1..-3 at -2 little; end=55; max=300")
             .format;
    return format;
}

void require(bool condition) {
    if (!condition)
        std::abort();
}

void decodeAll(Decoder &decoder, const std::uint8_t *data, std::size_t size) {
    std::vector<FrameBytes> frames;
    std::int64_t nowUs = 0;
    std::size_t i = 0;
    while (i + 2 <= size) {
        const std::size_t length = data[i];
        const bool transmitted = (data[i + 1] & 1u) != 0;
        nowUs += static_cast<std::int64_t>(data[i + 1] >> 1) * 1000;
        i += 2;
        const std::size_t take = length < size - i ? length : size - i;
        frames.push_back({std::span(data + i, take), transmitted, nowUs});
        i += take;
    }
    const std::vector<FrameCheck> checks = checkFrames(decoder, frames, nowUs);
    require(checks.size() == frames.size());
    FrameDescription description;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const FrameCheck &check = checks[k];
        require((check.verdict == Verdict::Ok) == check.problem.empty());
        const FrameBytes *request = nullptr;
        if (check.role == FrameRole::Response && check.peer != noFrame) {
            require(check.peer >= 0 && static_cast<std::size_t>(check.peer) < k);
            request = &frames[static_cast<std::size_t>(check.peer)];
        }
        decoder.describe(frames[k], check, request, description);
        require(!description.summary.empty());
        require(description.summary.find('\n') == std::string::npos);
        for (const DecodedField &field : description.fields)
            require(field.offset + field.length <= frames[k].bytes.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const DecoderEntry> builtIn = builtInDecoders();
    const std::size_t choice = data[0] % (builtIn.size() + 2);
    if (choice < builtIn.size()) {
        const auto decoder = builtIn[choice].make(DecoderOptions{});
        decodeAll(*decoder, data + 1, size - 1);
    } else if (choice == builtIn.size()) {
        const auto decoder = makeUserFrameDecoder(fuzzedFormat());
        decodeAll(*decoder, data + 1, size - 1);
        // The same bytes as a stream to find frames in: every step stays inside and moves on.
        std::span<const std::uint8_t> rest(data + 1, size - 1);
        for (;;) {
            const FrameExtent e = findUserFrame(fuzzedFormat(), rest);
            require(e.skip + e.length <= rest.size());
            if (!e.complete)
                break;
            require(e.length > 0);
            rest = rest.subspan(e.skip + e.length);
        }
    } else {
        const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
        const UserFrameFile file = parseUserFrameFile(text);
        for (const UserFrameFormat &format : file.formats) {
            // What is saved reads back as the same format.
            const UserFrameParse again = parseUserFrame(formatUserFrame(format));
            require(again.format.has_value() && *again.format == format);
        }
    }
    return 0;
}
