#include "decode/decoder.h"

namespace vexlor {

std::string_view verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok:
        return "ok";
    case Verdict::BadChecksum:
        return "bad checksum";
    case Verdict::Malformed:
        return "malformed";
    case Verdict::Unexpected:
        return "unexpected";
    }
    return "malformed";
}

void Decoder::takeUnanswered(std::int64_t, std::vector<std::int64_t> &) {}

std::vector<FrameCheck> checkFrames(Decoder &decoder, std::span<const FrameBytes> frames,
                                    std::int64_t endUs) {
    std::vector<FrameCheck> checks;
    checks.reserve(frames.size());
    std::vector<std::int64_t> unanswered;
    const auto flag = [&] {
        for (const std::int64_t i : unanswered)
            if (i >= 0 && static_cast<std::size_t>(i) < checks.size())
                checks[static_cast<std::size_t>(i)].unanswered = true;
        unanswered.clear();
    };
    for (const FrameBytes &frame : frames) {
        decoder.takeUnanswered(frame.startUs, unanswered);
        flag();
        const auto index = static_cast<std::int64_t>(checks.size());
        FrameCheck check = decoder.check(index, frame);
        if (check.role == FrameRole::Response && check.peer >= 0 && check.peer < index) {
            FrameCheck &request = checks[static_cast<std::size_t>(check.peer)];
            request.peer = index;
            request.responseUs = check.responseUs;
        }
        checks.push_back(check);
    }
    decoder.takeUnanswered(endUs, unanswered);
    flag();
    return checks;
}

} // namespace vexlor
