#pragma once
// The tables of damaged frames: each frame's text checked alone, against the verdict and the
// problem the table expects of it.

#include "decode_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace vexlor::test {

struct VerdictCase {
    std::string frame; // the frame's bytes as text (may hold a NUL)
    Verdict verdict;
    const char *problem;
};

// Checks c.frame as the first frame of a capture, sent in the given direction: the verdict and
// problem must be the expected ones, and even a broken frame must still be described in words.
inline void expectVerdict(Decoder &decoder, const VerdictCase &c, bool transmitted) {
    const Bytes bytes = textBytes(c.frame);
    const FrameBytes frame{bytes, transmitted, 0};
    const FrameCheck check = decoder.check(0, frame);
    EXPECT_EQ(check.verdict, c.verdict) << c.frame;
    EXPECT_EQ(check.problem, c.problem) << c.frame;
    EXPECT_FALSE(describeAlone(decoder, frame, check).summary.empty()) << c.frame;
}

} // namespace vexlor::test
