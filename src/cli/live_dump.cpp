#include "cli/live_dump.h"

#include <ostream>
#include <string>

namespace vexlor::cli {

namespace {
constexpr int kBytesPerLine = 16;
constexpr char kHexDigits[] = "0123456789ABCDEF";
} // namespace

void LiveDump::print(const LogView &view) {
    const std::int32_t end = view.entries();
    if (end <= printed_) {
        return;
    }
    std::string text;
    std::int32_t i = printed_;
    while (i < end) {
        const bool received = view.data[2 * i] == LogIn;
        text += received ? "<<<" : ">>>";
        for (int n = 0; n < kBytesPerLine && i < end && (view.data[2 * i] == LogIn) == received;
             ++n, ++i) {
            const std::uint8_t byte = view.data[2 * i + 1];
            text += ' ';
            text += kHexDigits[byte >> 4];
            text += kHexDigits[byte & 0x0F];
        }
        text += '\n';
    }
    printed_ = end;
    out_ << text << std::flush;
}

} // namespace vexlor::cli
