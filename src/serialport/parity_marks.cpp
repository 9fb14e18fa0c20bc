/*
 * Separates marked input into plain bytes and reports with a three-state machine, whose state_
 * outlives the call so that a mark split between two reads is still recognised.
 */
#include "serialport/parity_marks.h"

namespace vexlor {

void ParityMarkDecoder::feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t> &out,
                             std::vector<LineReport> &reports) {
    // out may already hold earlier bytes; offsets count from here.
    const std::size_t start = out.size();
    for (const std::uint8_t byte : in) {
        switch (state_) {
        case State::Data:
            if (byte == 0xFF) {
                state_ = State::Mark;
            } else {
                out.push_back(byte);
            }
            break;
        case State::Mark:
            if (byte == 0x00) {
                state_ = State::MarkZero;
                break;
            }
            // 0xFF 0xFF is one 0xFF; anything else is no mark at all, and both bytes are data.
            out.push_back(0xFF);
            if (byte != 0xFF) {
                out.push_back(byte);
            }
            state_ = State::Data;
            break;
        case State::MarkZero:
            // The offset is taken before the byte is appended, so it is that byte's own index: 41
            // FF 00 42 gives Parity at offset 1 and the output 41 42.
            reports.push_back({byte == 0x00 ? LineEventKind::Break : LineEventKind::Parity,
                               static_cast<int>(out.size() - start)});
            out.push_back(byte);
            state_ = State::Data;
            break;
        }
    }
}

} // namespace vexlor
