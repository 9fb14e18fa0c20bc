// The sequence file in use, kept in the session trailer: it comes back as saved, an older
// reader passes over it, and a body a crafted file may hold is left out alone.

#include "sessionfile/marks_trailer.h"
#include "sessionfile/sequence_trailer.h"
#include "sessionfile/stamp_trailer.h"
#include "support/session_test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlor {
namespace {

using test::Bytes;

// In bytes, so the log has four entries and the highest valid entry number is 3.
constexpr std::int32_t kLogLength = 8;

StampTrailer someTimes() {
    StampTrailer times;
    times.originWallMicros = 1'700'000'000'000'000;
    times.stamps = {{0, 0}, {2, 500}};
    return times;
}

// Puts the body into a section directly, past the append functions, so that the reader meets bytes
// they might not write. The times section in front means the reader has to step over a section of
// another kind.
Bytes trailerWithBody(SectionTag tag, const std::string &body) {
    std::vector<TrailerSection> sections{timesSection(someTimes())};
    sections.push_back(TrailerSection{tag, std::vector<std::uint8_t>(body.begin(), body.end())});
    return encodeSessionTrailer(sections, kLogLength);
}

// Reads with the same log length the trailer was encoded for. The trailer outlives the reader
// object, which is given only its address and size.
SequencesRead readBack(const Bytes &trailer) {
    MemoryTrailerBytes bytes(trailer.data(), trailer.size());
    return readSequenceTrailer(bytes, kLogLength);
}

TEST(SequenceTrailer, TheTextComesBackAndAnOlderReaderStillLoadsTheTimes) {
    // Holds a real tab and real line ends, which are accepted, unlike the 0x01 in the bad bodies
    // below. The doubled backslashes put the characters \r\n into the text, not a line end.
    const std::string text = "# device\n"
                             "item Pong = text:PONG\\r\\n\t; end=crlf\n"
                             "answer regex:T=[0-9]+ => Pong\n";
    std::vector<TrailerSection> sections{timesSection(someTimes())};
    appendSequenceSection(text, sections);
    const Bytes trailer = encodeSessionTrailer(sections, kLogLength);
    const SequencesRead read = readBack(trailer);
    EXPECT_EQ(read.status, TrailerStatus::Ok);
    EXPECT_EQ(read.text, text);
    // The reader for times gets the whole trailer, with the sequences section still behind the
    // times, and must return them unchanged.
    const TrailerDecode times = decodeStampTrailer(trailer.data(), trailer.size(), kLogLength);
    EXPECT_EQ(times.status, TrailerStatus::Ok);
    EXPECT_EQ(times.trailer, someTimes());

    // Nothing in use writes no section, and reads as absent.
    std::vector<TrailerSection> none;
    appendSequenceSection("", none);
    EXPECT_TRUE(none.empty());
    // Absent differs from BadSequences: a trailer without the section is normal, while a section
    // with an empty body is refused below.
    EXPECT_EQ(readBack(encodeSessionTrailer({}, kLogLength)).status, TrailerStatus::Absent);
}

TEST(SequenceTrailer, ABadBodyIsLeftOut) {
    const struct {
        const char *what;
        // The bodies with a control byte or a NUL are built with an explicit length, 17 and 7;
        // without it the string would end before the NUL. The long one is a single byte over
        // kMaxStoredSequences.
        std::string body;
    } cases[] = {
        {"empty", ""},
        {"a control byte", std::string("item A = text:x\x01\n", 17)},
        {"a NUL", std::string("item A\0", 7)},
        {"too long", std::string(kMaxStoredSequences + 1, 'a')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const SequencesRead read = readBack(trailerWithBody(SectionTag::Sequences, c.body));
        EXPECT_EQ(read.status, TrailerStatus::BadSequences);
        EXPECT_TRUE(read.text.empty());
    }
}

TEST(MarksTrailer, MarksComeBackAscendingAndBadBodiesAreLeftOut) {
    std::vector<TrailerSection> sections;
    // Out of order, repeated, and one beyond the 4 entries of the log: written as it reads.
    appendMarksSection({3, 1, 3, 9, -1}, kLogLength, sections);
    MarksRead read;
    {
        const Bytes trailer = encodeSessionTrailer(sections, kLogLength);
        MemoryTrailerBytes bytes(trailer.data(), trailer.size());
        read = readMarksTrailer(bytes, kLogLength);
    }
    EXPECT_EQ(read.status, TrailerStatus::Ok);
    // The entries run from 0 to 3, so 9 and -1 are dropped; the repeated 3 is kept once and the
    // rest is sorted.
    EXPECT_EQ(read.entries, (std::vector<std::int32_t>{1, 3}));

    // Builds a marks body from 32-bit words, lowest byte first: the number of marks, then the
    // marks. The word 1 becomes 01 00 00 00.
    const auto body = [](std::vector<std::uint32_t> words) {
        std::string bytes;
        for (std::uint32_t w : words) {
            for (int i = 0; i < 4; ++i) {
                bytes.push_back(static_cast<char>(w >> (8 * i)));
            }
        }
        return bytes;
    };
    const struct {
        const char *what;
        // Each body breaks one rule: three marks announced but two present, entry 4 when the last
        // is 3, 2 before 1, and nine bytes where one mark takes eight.
        std::string body;
    } cases[] = {
        {"no count", ""},
        {"count too large", body({3, 0, 1})},
        {"beyond the log", body({1, 4})},
        {"not ascending", body({2, 2, 1})},
        {"a byte over", body({1, 0}) + "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes trailer = trailerWithBody(SectionTag::Marks, c.body);
        MemoryTrailerBytes bytes(trailer.data(), trailer.size());
        const MarksRead bad = readMarksTrailer(bytes, kLogLength);
        EXPECT_EQ(bad.status, TrailerStatus::BadMarks);
        // One bad mark discards the whole list, including marks that would be valid on their own.
        EXPECT_TRUE(bad.entries.empty());
    }
}

} // namespace
} // namespace vexlor
