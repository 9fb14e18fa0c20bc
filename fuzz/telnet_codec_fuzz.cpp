// The Telnet codec on arbitrary bytes from a peer, cut into reads at places the input chooses:
// the first byte of each piece is its length. Whatever the peer sends, the codec must not crash
// or loop, must never hand out more data than it was given, must keep its answers within its
// limit, and once it has failed must take nothing more.

#include "serialport/telnet_codec.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace vexlor::telnet;
    CodecLimits limits;
    limits.burst = 512; // small, so that the budget and the answer limit are reached too
    limits.perSecond = 256;
    limits.maxOutgoing = 1024;
    TelnetCodec codec({kOptionBinary, kOptionComPort}, {kOptionBinary, kOptionSuppressGoAhead},
                      limits);
    std::size_t handled = 0;
    codec.setSubnegotiationHandler([&](std::uint8_t, const std::uint8_t *, std::size_t length) {
        require(length <= limits.maxSubnegotiation);
        ++handled;
    });
    codec.requestLocal(kOptionComPort);
    codec.requestRemote(kOptionBinary);

    auto now = TelnetCodec::Clock::time_point{} + std::chrono::hours(1);
    std::vector<std::uint8_t> out;
    std::size_t given = 0;
    for (std::size_t at = 0; at < size;) {
        const std::size_t piece = std::min<std::size_t>(data[at] + std::size_t{1}, size - at - 1);
        ++at;
        const std::size_t before = out.size();
        const bool wasFailed = codec.failed();
        const bool ok = codec.decode(data + at, piece, out, now);
        given += piece;
        require(ok == !codec.failed());
        if (wasFailed) {
            require(out.size() == before); // a failed codec takes nothing more
        }
        require(out.size() <= given);
        // The caller sends some of the answers, as a slow peer reads them.
        std::vector<std::uint8_t> &answers = codec.outgoing();
        require(codec.failed() || answers.size() <= limits.maxOutgoing);
        answers.erase(answers.begin(),
                      answers.begin() + static_cast<std::ptrdiff_t>(answers.size() / 2));
        at += piece;
        now += std::chrono::milliseconds(data[at - piece - 1] % 64);
    }
    (void)handled;
    return 0;
}
