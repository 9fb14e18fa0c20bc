/*
 * Turns raw reads holding 0xFF marks back into plain data plus reports of damage. MarkedInput
 * sizes a read with rawRoom(), decodes it in take() and hands out any surplus through
 * takeCarried(); the decoder's state survives between calls, so reads must be fed in order.
 * nameDamage() then refines the reported kinds from the caller's credit.
 */
#include "serialport/parity_marks.h"

#include <algorithm>

namespace vexlor {

void ParityMarkDecoder::feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t> &out,
                             std::vector<LineReport> &reports) {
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
            // The offset is taken before the byte is appended, so it is the damaged byte's own
            // index: 41 FF 00 42 gives 41 42 and a Parity at 1.
            reports.push_back({byte == 0x00 ? LineEventKind::Break : LineEventKind::Parity,
                               static_cast<int>(out.size() - start)});
            out.push_back(byte);
            state_ = State::Data;
            break;
        }
    }
}

// With a lone 0xFF held, a room of 64 allows 63 raw bytes, as the output may be one longer. The
// floor of 1 keeps a read from asking for nothing.
int MarkedInput::rawRoom(int room) const {
    return std::max(room - (decoder_.held() == 1 ? 1 : 0), 1);
}

int MarkedInput::take(std::span<const std::uint8_t> raw, std::uint8_t *out, int room,
                      std::vector<LineReport> &reports) {
    decoded_.clear();
    decoder_.feed(raw, decoded_, reports);
    const int n = std::min(static_cast<int>(decoded_.size()), room);
    std::copy_n(decoded_.begin(), n, out);
    // Replaces the old carry, so takeCarried() must have emptied it first.
    carry_.assign(decoded_.begin() + n, decoded_.end());
    return n;
}

int MarkedInput::takeCarried(std::uint8_t *out, int room) {
    const int n = std::min(static_cast<int>(carry_.size()), room);
    std::copy_n(carry_.begin(), n, out);
    carry_.erase(carry_.begin(), carry_.begin() + n);
    return n;
}

void nameDamage(std::span<LineReport> reports, DamageCredit &credit) {
    auto damaged = [&credit](LineEventKind fallback) {
        if (credit.parity > 0) {
            --credit.parity;
            return LineEventKind::Parity;
        }
        if (credit.framing > 0) {
            --credit.framing;
            return LineEventKind::Framing;
        }
        return fallback;
    };
    for (LineReport &report : reports) {
        if (report.kind == LineEventKind::Parity) {
            report.kind = damaged(LineEventKind::Parity);
        } else if (report.kind == LineEventKind::Break) {
            if (credit.breaks > 0) {
                --credit.breaks;
            } else {
                // With credit of one parity, one framing and no breaks, the reports Parity, Break,
                // Parity become Parity, Framing, Parity.
                report.kind = damaged(LineEventKind::Break);
            }
        }
    }
}

} // namespace vexlor
