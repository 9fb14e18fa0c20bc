#include "sessionfile/session_trailer.h"

#include "sessionfile/stamp_trailer.h"
#include "support/session_test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlor {
namespace {

using test::Bytes;

// Two kinds of section that no release writes, standing for kinds a later version adds.
constexpr auto kNotes = static_cast<SectionTag>(sectionTagOf("NOTE"));
constexpr auto kLater = static_cast<SectionTag>(sectionTagOf("LATR"));

// A reader of NOTE sections: the body is text that must not be empty.
class NotesReader final : public TrailerSectionReader {
public:
    SectionTag tag() const override { return kNotes; }
    TrailerStatus read(TrailerCursor &body, std::int32_t, bool take) override {
        std::string text;
        for (std::uint8_t byte = 0; body.left() > 0 && body.byte(byte);) {
            text += static_cast<char>(byte);
        }
        if (body.failed() || text.empty()) {
            return TrailerStatus::BadSections;
        }
        if (take) {
            taken.push_back(text);
        }
        return TrailerStatus::Ok;
    }
    std::vector<std::string> taken;
};

TrailerSection notes(const std::string &text) {
    return {kNotes, Bytes(text.begin(), text.end())};
}

StampTrailer someTimes() {
    StampTrailer times;
    times.originWallMicros = 1'700'000'000'000'000;
    times.stamps = {{0, 0}, {3, 250}};
    times.events = {{0, 0, PortEvent::Opened}, {900, 4, PortEvent::Closed}};
    return times;
}

// Reads bytes with a times reader and a notes reader; the container's own status.
struct Read {
    TrailerStatus trailer;
    TrailerStatus times;
    TrailerStatus notes;
    std::vector<std::string> notesTaken;
    StampTrailer timesTaken;
};

class Collect final : public TimesReceiver {
public:
    void begin(const TimesSummary &summary) override {
        times.originWallMicros = summary.originWallMicros;
    }
    void stamp(const Stamp &stamp) override { times.stamps.push_back(stamp); }
    void event(const StampEvent &event) override { times.events.push_back(event); }
    StampTrailer times;
};

Read readBoth(const Bytes &bytes, std::int32_t logLength = 10) {
    MemoryTrailerBytes memory(bytes.data(), bytes.size());
    Collect collect;
    TimesSectionReader times(collect);
    NotesReader notes;
    TrailerSectionReader *const readers[] = {&times, &notes};
    Read r{};
    r.trailer = readSessionTrailer(memory, logLength, readers);
    r.times = times.status;
    r.notes = notes.status;
    r.notesTaken = notes.taken;
    r.timesTaken = collect.times;
    return r;
}

std::uint64_t field(const Bytes &bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value |= std::uint64_t{bytes[at + static_cast<std::size_t>(i)]} << (8 * i);
    }
    return value;
}

TEST(SessionTrailer, EachKnownSectionGoesToItsReaderAndUnknownOnesArePassedOver) {
    const TrailerSection sections[] = {
        {kLater, {0xDE, 0xAD}}, timesSection(someTimes()), notes("hello"), {kLater, {}}};
    const Bytes bytes = encodeSessionTrailer(sections, 10);
    const Read r = readBoth(bytes);
    ASSERT_EQ(r.trailer, TrailerStatus::Ok);
    EXPECT_EQ(r.times, TrailerStatus::Ok);
    EXPECT_EQ(r.timesTaken, someTimes());
    EXPECT_EQ(r.notes, TrailerStatus::Ok);
    EXPECT_EQ(r.notesTaken, std::vector<std::string>{"hello"});

    // A reader that knows only the times (any release before notes) gets them all the same, and
    // a section it does not know may even be damaged: its bytes are never looked at.
    Bytes laterDamaged = bytes;
    laterDamaged[36 + 12] ^= 0xFF; // the first LATR section's body
    const TrailerDecode decoded = decodeStampTrailer(laterDamaged.data(), laterDamaged.size(), 10);
    EXPECT_EQ(decoded.status, TrailerStatus::Ok);
    EXPECT_EQ(decoded.trailer, someTimes());

    // A trailer without a times section has no times; the rest is still read.
    const TrailerSection notesOnly[] = {notes("x")};
    const Read without = readBoth(encodeSessionTrailer(notesOnly, 10));
    EXPECT_EQ(without.trailer, TrailerStatus::Ok);
    EXPECT_EQ(without.times, TrailerStatus::Absent);
    EXPECT_EQ(without.notes, TrailerStatus::Ok);
}

TEST(SessionTrailer, ADamagedSectionIsLeftOutAndTheOthersStillLoad) {
    const TrailerSection sections[] = {notes("hello"), timesSection(someTimes())};
    const Bytes good = encodeSessionTrailer(sections, 10);
    const std::size_t notesBody = 36 + 12;
    const std::size_t timesAt = notesBody + 5 + 4;

    Bytes notesChanged = good;
    notesChanged[notesBody] ^= 0x01;
    Read r = readBoth(notesChanged);
    EXPECT_EQ(r.trailer, TrailerStatus::Ok);
    EXPECT_EQ(r.notes, TrailerStatus::BadChecksum);
    EXPECT_TRUE(r.notesTaken.empty());
    EXPECT_EQ(r.times, TrailerStatus::Ok);
    EXPECT_EQ(r.timesTaken, someTimes());

    Bytes timesChanged = good;
    timesChanged[timesAt + 12 + 2] ^= 0x01; // inside the origin
    r = readBoth(timesChanged);
    EXPECT_EQ(r.times, TrailerStatus::BadChecksum);
    EXPECT_EQ(r.timesTaken, StampTrailer{});
    EXPECT_EQ(r.notes, TrailerStatus::Ok);

    // A section whose checksum holds but whose body its reader refuses.
    const TrailerSection emptyNotes[] = {notes(""), timesSection(someTimes())};
    r = readBoth(encodeSessionTrailer(emptyNotes, 10));
    EXPECT_EQ(r.notes, TrailerStatus::BadSections);
    EXPECT_EQ(r.times, TrailerStatus::Ok);
}

TEST(SessionTrailer, AHeadOrLayoutThatDoesNotHoldCostsTheWholeTrailer) {
    const TrailerSection sections[] = {timesSection(someTimes()), notes("hello")};
    const Bytes good = encodeSessionTrailer(sections, 10);
    ASSERT_EQ(field(good, 16, 4), kSessionTrailerVersion);

    // The head's checksum, rewritten after a change, so that the checks behind it are reached.
    const auto withHead = [&good](std::size_t at, std::uint64_t value, int size) {
        Bytes bytes = good;
        for (int i = 0; i < size; ++i) {
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        const std::uint32_t crc = crc32Finish(crc32Update(crc32Start(), bytes.data(), 32));
        for (int i = 0; i < 4; ++i) {
            bytes[32 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
        }
        return bytes;
    };
    const std::size_t notesAt = good.size() - 4 - 5 - 12;
    Bytes headChanged = good;
    headChanged[29] ^= 0x01;
    Bytes longer = good;
    longer.push_back(0);
    // The notes section's size made one larger, or its head cut off: the walk overruns.
    Bytes overrun = good;
    overrun[notesAt + 4] += 1;
    Bytes cutSectionHead = withHead(20, notesAt + 8, 8);
    cutSectionHead.resize(notesAt + 8);
    const TrailerSection twice[] = {timesSection(someTimes()), timesSection(someTimes())};
    const TrailerSection overSized[] = {{kLater, Bytes(100)}};
    Bytes sectionClaimsMore = encodeSessionTrailer(overSized, 10);
    sectionClaimsMore[36 + 4 + 7] = 0x40; // a size of 2^62 bytes

    struct Case {
        const char *name;
        Bytes bytes;
        TrailerStatus status;
        std::int32_t logLength = 10;
    };
    const Case cases[] = {
        {"a changed byte in the head", headChanged, TrailerStatus::BadChecksum},
        {"a later version", withHead(16, 3, 4), TrailerStatus::BadVersion},
        {"cut inside the head", Bytes(good.begin(), good.begin() + 30), TrailerStatus::Truncated},
        {"cut inside a section", Bytes(good.begin(), good.end() - 1), TrailerStatus::Truncated},
        {"a length below the head", withHead(20, 20, 8), TrailerStatus::BadLength},
        {"bytes after the trailer", longer, TrailerStatus::BadLength},
        {"a trailer of another log", good, TrailerStatus::WrongLog, 12},
        {"a section running past the end", overrun, TrailerStatus::BadSections},
        {"a section head cut short", cutSectionHead, TrailerStatus::BadSections},
        {"a known section twice", encodeSessionTrailer(twice, 10), TrailerStatus::BadSections},
        {"an unknown section claiming 2^62 bytes", sectionClaimsMore, TrailerStatus::BadSections},
    };
    for (const Case &c : cases) {
        const Read r = readBoth(c.bytes, c.logLength);
        EXPECT_EQ(r.trailer, c.status) << c.name;
        EXPECT_FALSE(trailerProblemText(c.status).empty()) << c.name;
        // Nothing was handed to any reader.
        EXPECT_TRUE(r.notesTaken.empty()) << c.name;
        EXPECT_EQ(r.timesTaken, StampTrailer{}) << c.name;
        EXPECT_EQ(r.times, TrailerStatus::Absent) << c.name;
    }
}

} // namespace
} // namespace vexlor
