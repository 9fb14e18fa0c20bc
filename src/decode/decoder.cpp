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
    case Verdict::LineError:
        return "line error";
    }
    return "malformed";
}

void Decoder::takeUnanswered(std::int64_t, std::vector<std::int64_t> &) {}

void FrameChecker::flag(std::int64_t nowUs) {
    unanswered_.clear();
    decoder_.takeUnanswered(nowUs, unanswered_);
    for (const std::int64_t i : unanswered_)
        if (i >= 0 && static_cast<std::size_t>(i) < checks_.size())
            checks_[static_cast<std::size_t>(i)].unanswered = true;
}

const FrameCheck &FrameChecker::add(const FrameBytes &frame, std::string_view lineDamage) {
    flag(frame.startUs);
    const auto index = static_cast<std::int64_t>(checks_.size());
    FrameCheck check = decoder_.check(index, frame);
    if (!lineDamage.empty()) {
        // The bytes are not what was sent: whatever the decoder made of them, the frame is bad
        // for that reason first (its place in an exchange stays as the decoder found it).
        check.verdict = Verdict::LineError;
        check.problem = lineDamage;
    }
    if (check.role == FrameRole::Response && check.peer >= 0 && check.peer < index) {
        FrameCheck &request = checks_[static_cast<std::size_t>(check.peer)];
        request.peer = index;
        request.responseUs = check.responseUs;
    }
    checks_.push_back(check);
    return checks_.back();
}

void FrameChecker::finish(std::int64_t endUs) {
    flag(endUs);
}

std::vector<FrameCheck> checkFrames(Decoder &decoder, std::span<const FrameBytes> frames,
                                    std::int64_t endUs) {
    FrameChecker checker(decoder);
    checker.reserve(frames.size());
    for (const FrameBytes &frame : frames)
        checker.add(frame);
    checker.finish(endUs);
    return checker.takeChecks();
}

} // namespace vexlor
