/*
 * Checks how the times of a log travel behind it in a session file. A sample trailer is encoded,
 * read back and compared, then damaged or given impossible values to see which status the decoder
 * answers with. The byte offsets and the checksum are worked out here again instead of being taken
 * from the codec, so an error made alike in its encoder and decoder still shows. The later tests
 * go through real files in a temporary folder and through the capture table, up to saving and
 * loading log and times in one call.
 */
#include "sessionfile/stamp_trailer.h"

#include "sessionfile/session_file.h"
#include "sessionfile/session_store.h"
#include "support/session_test_files.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using test::Bytes;

// Times built on this value lose their upper half in any 32-bit step: 2^32 + 10 would come back as
// 10. That makes a narrowing anywhere between capture, file and view visible.
constexpr std::int64_t k2e32 = std::int64_t{1} << 32;

// A sink of fixed room that never moves.
class VectorSink final : public LogSink {
public:
    std::int32_t size() const override { return size_; }
    // Room goes from one step to four, so three calls succeed and the fourth returns false. The
    // storage has its full size from the start, which is why growing only raises the number and a
    // pointer taken from data() earlier stays valid.
    bool grow() override {
        if (size_ >= 4 * kLogStep) {
            return false;
        }
        size_ += kLogStep;
        return true;
    }
    std::uint8_t *data() override { return storage_.data(); }
    // Copies the first length bytes out, so that a test can compare the loaded log as a plain byte
    // vector. The length must not exceed the four steps of storage.
    void setLength(std::int32_t length) override {
        loaded.assign(storage_.data(), storage_.data() + length);
    }
    Bytes loaded;

private:
    std::int32_t size_ = kLogStep;
    Bytes storage_ = Bytes(4 * kLogStep);
};

// The standard CRC-32, bit by bit: an implementation of its own to check the codec's against.
std::uint32_t referenceCrc(const std::uint8_t *bytes, std::size_t size) {
    // Starting with all bits set and inverting at the end are both part of the standard CRC-32.
    // The shift to the right goes with the reflected form of the polynomial below, which takes the
    // lowest bit of a byte first.
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320U : 0U);
        }
    }
    return ~crc;
}

// Reads size bytes with the lowest first, so C8 00 00 00 gives 200. Each byte is widened to 64
// bits before the shift, because an 8-byte field shifts by up to 56. There is no range check: at +
// size must lie within the vector.
std::uint64_t field(const Bytes &bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value |= std::uint64_t{bytes[at + static_cast<std::size_t>(i)]} << (8 * i);
    }
    return value;
}

// The counterpart of field(): stores the low size bytes of the value, lowest first, and drops what
// lies above them. It overwrites in place and never lengthens the vector.
void setField(Bytes &bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Writes a fresh checksum into a version 1 trailer, so that a changed field reaches the checks
// behind it.
void reseal(Bytes &bytes) {
    setField(bytes, bytes.size() - 4, referenceCrc(bytes.data(), bytes.size() - 4), 4);
}

// The same for a trailer of one section: the head's checksum and the section's.
void resealOneSection(Bytes &bytes) {
    setField(bytes, 32, referenceCrc(bytes.data(), 32), 4);
    setField(bytes, bytes.size() - 4, referenceCrc(bytes.data() + 36, bytes.size() - 40), 4);
}

// A trailer as the first format with times wrote it: the head with version 1, the times' body
// at 32 and one checksum over everything before it at the end.
Bytes version1Bytes(const StampTrailer &trailer, std::int32_t logLength) {
    const Bytes body = timesSection(trailer).body;
    Bytes bytes = {'V', 'e', 'x', 'l', 'o', 'r', '2', '0', '0', '0', ' ', 'T', 'i', 'm', 'e', 0x1A};
    // The magic fills 16 bytes. Resizing adds 16 zero bytes for version, length and log length,
    // which are set next, and puts the body at 32.
    bytes.resize(32);
    setField(bytes, 16, 1, 4);
    // The stored length counts the whole trailer, including the four checksum bytes that are only
    // appended further down.
    setField(bytes, 20, 32 + body.size() + 4, 8);
    setField(bytes, 28, static_cast<std::uint32_t>(logLength), 4);
    bytes.insert(bytes.end(), body.begin(), body.end());
    // Room for the checksum has to exist before reseal(), which otherwise would overwrite the last
    // four bytes of the body.
    bytes.resize(bytes.size() + 4);
    reseal(bytes);
    return bytes;
}

// 100 entries (200 bytes of log) with times past 32 bits and every kind of event.
StampTrailer sampleTrailer() {
    StampTrailer trailer;
    trailer.originWallMicros = 1'718'110'333'123'456;
    trailer.stamps = {{0, 0}, {1, 87}, {40, 87 + k2e32}, {99, 5 * k2e32 + 3}};
    trailer.events = {{0, 0, PortEvent::Opened},
                      {500, 40, PortEvent::Lost},
                      {900, 40, PortEvent::Reconnected},
                      {6 * k2e32, 100, PortEvent::Closed}};
    return trailer;
}

// The default length is that of the log sampleTrailer() describes. Any other length makes the
// decoder refuse that trailer as belonging to another log.
TrailerDecode decode(const Bytes &bytes, std::int32_t logLength = 200) {
    return decodeStampTrailer(bytes.data(), bytes.size(), logLength);
}

TEST(StampTrailer, RoundTripsAndKeepsItsDocumentedHead) {
    const StampTrailer trailer = sampleTrailer();
    const Bytes bytes = encodeStampTrailer(trailer, 200);
    const std::string magic(bytes.begin(), bytes.begin() + 16);
    EXPECT_EQ(magic, "Vexlor2000 Time\x1A");
    EXPECT_EQ(field(bytes, 16, 4), 2U);           // version
    EXPECT_EQ(field(bytes, 20, 8), bytes.size()); // length, the whole trailer
    EXPECT_EQ(field(bytes, 28, 4), 200U);         // log length
    EXPECT_EQ(field(bytes, 32, 4), referenceCrc(bytes.data(), 32));
    // One section: "TIME", its body's size, the body, the checksum of all three.
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "TIME");
    // Around the body stand 36 bytes of head, 12 of tag and size and 4 of checksum, 52 together.
    // The empty trailer below has a body of 16 bytes, the origin and two counts, and so comes to
    // 68.
    EXPECT_EQ(field(bytes, 40, 8), bytes.size() - 52);
    EXPECT_EQ(field(bytes, 48, 8), 1'718'110'333'123'456U); // origin
    EXPECT_EQ(field(bytes, 56, 4), 4U);                     // stamps
    EXPECT_EQ(field(bytes, 60, 4), 4U);                     // events
    EXPECT_EQ(field(bytes, bytes.size() - 4, 4),
              referenceCrc(bytes.data() + 36, bytes.size() - 40));

    const TrailerDecode decoded = decode(bytes);
    ASSERT_EQ(decoded.status, TrailerStatus::Ok);
    EXPECT_EQ(decoded.trailer, trailer);
    EXPECT_TRUE(trailerProblemText(TrailerStatus::Ok).empty());

    // No stamps and no events: the head, a section head, 16 bytes of body and the checksum.
    const Bytes empty = encodeStampTrailer(StampTrailer{}, 0);
    EXPECT_EQ(empty.size(), 68U);
    EXPECT_EQ(decode(empty, 0).status, TrailerStatus::Ok);
}

TEST(StampTrailer, AVersion1TrailerReadsAsBefore) {
    const Bytes bytes = version1Bytes(sampleTrailer(), 200);
    // Version 1 spends 36 bytes around the body and version 2 spends 52. The difference of 16 is
    // the second checksum (4), the tag (4) and the section size (8).
    EXPECT_EQ(bytes.size(), encodeStampTrailer(sampleTrailer(), 200).size() - 16);
    const TrailerDecode decoded = decode(bytes);
    ASSERT_EQ(decoded.status, TrailerStatus::Ok);
    EXPECT_EQ(decoded.trailer, sampleTrailer());
    EXPECT_EQ(decode(version1Bytes(StampTrailer{}, 0), 0).status, TrailerStatus::Ok);
}

TEST(StampTrailer, CarriesTheTableOfACaptureAcrossSaveAndLoad) {
    CaptureStamps captured(1000);
    captured.setOrigin(1'700'000'000'000'000);
    captured.noteEvent(PortEvent::Opened, 0, 0);
    captured.noteAppend(0, 10);
    captured.noteAppend(3, k2e32 + 10);
    captured.noteAppend(9, k2e32 + 900); // beyond a log of 8 entries: not saved with it
    // 16 bytes of log are 8 entries, 0 to 7. The stamps at 0 and 3 are kept and the one at 9 is
    // dropped; stored with this log, it would make the decoder refuse the times.
    const StampTrailer trailer = stampTrailerOf(captured.view(), 16);
    ASSERT_EQ(trailer.stamps.size(), 2U);

    CaptureStamps loaded(1000);
    loaded.noteAppend(0, 77); // what the window held before the load goes
    restoreStamps(loaded, decode(encodeStampTrailer(trailer, 16), 16).trailer);
    const StampView view = loaded.view();
    EXPECT_EQ(view.originWallMicros(), 1'700'000'000'000'000);
    EXPECT_EQ(view.stampCount(), 2);
    // An entry without a stamp of its own takes the time of the last stamp before it: entry 2 that
    // of entry 0, entry 7 that of entry 3. The gap before entry 3 is 2^32 + 10 less 10, which a
    // 32-bit difference would turn into 0.
    EXPECT_EQ(view.microsOf(2), 10);
    EXPECT_EQ(view.microsOf(7), k2e32 + 10);
    EXPECT_EQ(view.gapBefore(3), k2e32);
    ASSERT_EQ(view.eventCount(), 1);
    EXPECT_EQ(view.event(0).kind, PortEvent::Opened);
}

TEST(StampTrailer, AFileWithTimesLoadsInAReaderThatStopsAfterTheLog) {
    const test::TempFolder folder;
    const Bytes log = test::mixedLog(100);
    const LogView view{log.data(), 200};
    const SessionSettings settings;
    const Bytes trailer = encodeStampTrailer(sampleTrailer(), 200);

    const std::string timed = folder.file("timed.VEX");
    ASSERT_EQ(saveSession(timed, settings, view, trailer).status, WriteStatus::Ok);
    const Bytes file = test::readBytes(timed);
    ASSERT_EQ(file.size(), kSessionHeaderSize + 200 + trailer.size());
    // The header and the log are those of a file without times.
    const std::string plain = folder.file("plain.VEX");
    ASSERT_EQ(saveSession(plain, settings, view).status, WriteStatus::Ok);
    // 1296 bytes are the header and 200 bytes of log. Comparing whole vectors also shows that the
    // file saved without times ends right after its log.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 1296), test::readBytes(plain));

    VectorSink sink;
    const LoadResult loaded = loadSession(timed, sink);
    EXPECT_EQ(loaded.storedLength, 200);
    EXPECT_EQ(loaded.loadedLength, 200);
    EXPECT_FALSE(loaded.bodyShort);
    EXPECT_EQ(sink.loaded, log);

    // The trailer is looked for behind the stored log, so the length must be the one the file
    // states, not what a sink had room for.
    const TrailerDecode times = readStampTrailer(timed, loaded.storedLength);
    EXPECT_EQ(times.status, TrailerStatus::Ok);
    EXPECT_EQ(times.trailer, sampleTrailer());
    // A file without times, a missing file and a file cut inside its log have no trailer.
    EXPECT_EQ(readStampTrailer(plain, 200).status, TrailerStatus::Absent);
    EXPECT_EQ(readStampTrailer(folder.file("missing.VEX"), 200).status, TrailerStatus::Absent);
    // With a header of 1096 bytes, 1200 bytes keep only 104 of the 200 log bytes. The place where
    // a trailer would begin lies beyond the end of this file.
    test::writeBytes(folder.file("cut.VEX"), Bytes(file.begin(), file.begin() + 1200));
    EXPECT_EQ(readStampTrailer(folder.file("cut.VEX"), 200).status, TrailerStatus::Absent);
}

TEST(StampTrailer, ADamagedVersion1TrailerIsIgnoredWithItsReason) {
    const Bytes good = version1Bytes(sampleTrailer(), 200);
    const auto encoded = [](const std::function<void(StampTrailer &)> &change) {
        StampTrailer trailer = sampleTrailer();
        change(trailer);
        return version1Bytes(trailer, 200);
    };
    // Sealing decides which check is reached. With a fresh checksum the changed field itself has
    // to be refused; without one the decoder could stop at the checksum and the row would prove
    // nothing about the field.
    const auto patched = [&good](std::size_t at, std::uint64_t value, int size, bool seal) {
        Bytes bytes = good;
        setField(bytes, at, value, size);
        if (seal) {
            reseal(bytes);
        }
        return bytes;
    };
    Bytes longer = good;
    longer.push_back(0);
    Bytes flipped = good;
    flipped[60] ^= 0x10;
    const Bytes notOurs = {'P', 'K', 3, 4, 20, 0};

    struct Case {
        const char *name;
        Bytes bytes;
        TrailerStatus status;
        std::int32_t logLength = 200;
    };
    // Offsets are those of version 1, with the stamp count at 40 and the event count at 44. Counts
    // must fit the stored body exactly: 5 stamps where 4 are stored fails, and so does 3 events
    // where 4 are stored. The length of 2^63 would be negative as a signed number and slip under a
    // simple size comparison. Rows changed through the encoder carry a correct checksum, so their
    // status comes from the order or range of the values.
    const Case cases[] = {
        {"other data after the log", notOurs, TrailerStatus::BadMagic},
        {"a magic with one byte changed", patched(3, 'X', 1, true), TrailerStatus::BadMagic},
        {"a few bytes of the magic only", Bytes(good.begin(), good.begin() + 10),
         TrailerStatus::Truncated},
        {"a later version", patched(16, 3, 4, true), TrailerStatus::BadVersion},
        {"cut by one byte", Bytes(good.begin(), good.end() - 1), TrailerStatus::Truncated},
        {"cut inside the head", Bytes(good.begin(), good.begin() + 40), TrailerStatus::Truncated},
        {"a length beyond the file", patched(20, std::uint64_t{1} << 63, 8, true),
         TrailerStatus::Truncated},
        {"a length below the smallest trailer", patched(20, 8, 8, true), TrailerStatus::BadLength},
        {"bytes after the trailer", longer, TrailerStatus::BadLength},
        {"a changed byte", flipped, TrailerStatus::BadChecksum},
        {"a trailer of another log", good, TrailerStatus::WrongLog, 198},
        {"stamps out of order",
         encoded([](StampTrailer &t) { std::swap(t.stamps[1], t.stamps[2]); }),
         TrailerStatus::BadStamps},
        {"two stamps for one entry", encoded([](StampTrailer &t) { t.stamps[2].entry = 1; }),
         TrailerStatus::BadStamps},
        {"a stamp beyond the log", encoded([](StampTrailer &t) { t.stamps[3].entry = 100; }),
         TrailerStatus::BadStamps},
        {"times going back", encoded([](StampTrailer &t) { t.stamps[3].micros = 5; }),
         TrailerStatus::BadStamps},
        {"more stamps than stored", patched(40, 5, 4, true), TrailerStatus::BadStamps},
        {"a count of billions", patched(40, 0xFFFFFFFF, 4, true), TrailerStatus::BadStamps},
        {"an event of unknown kind",
         encoded([](StampTrailer &t) { t.events[1].kind = static_cast<PortEvent>(9); }),
         TrailerStatus::BadEvents},
        {"an event beyond the log", encoded([](StampTrailer &t) { t.events[3].entry = 101; }),
         TrailerStatus::BadEvents},
        {"events going back", encoded([](StampTrailer &t) { t.events[2].micros = 10; }),
         TrailerStatus::BadEvents},
        {"fewer events than stored", patched(44, 3, 4, true), TrailerStatus::BadEvents},
    };
    for (const Case &c : cases) {
        const TrailerDecode decoded = decode(c.bytes, c.logLength);
        EXPECT_EQ(decoded.status, c.status) << c.name;
        // A refused trailer comes back blank, so a caller never sees the part that was read before
        // the fault was found.
        EXPECT_EQ(decoded.trailer, StampTrailer{}) << c.name;
        EXPECT_FALSE(trailerProblemText(decoded.status).empty()) << c.name;
    }
    EXPECT_EQ(decode({}).status, TrailerStatus::Absent);
}

// The checks of a times body, in a version 2 trailer: what a capture can never have written is
// refused, so that no reader computes a date or an index from it.
TEST(StampTrailer, TimesACaptureCannotHaveWrittenAreRefused) {
    constexpr std::int64_t kLatest = kLatestStoredWallMicros; // 9999-12-31 23:59:59.999999 UTC
    const auto encoded = [](const std::function<void(StampTrailer &)> &change) {
        StampTrailer trailer = sampleTrailer();
        change(trailer);
        return encodeStampTrailer(trailer, 200);
    };
    // A count changed in place, the checksums made to match.
    const auto counted = [](std::size_t at, std::uint32_t count) {
        Bytes bytes = encodeStampTrailer(sampleTrailer(), 200);
        setField(bytes, at, count, 4);
        resealOneSection(bytes);
        return bytes;
    };
    struct Case {
        const char *name;
        Bytes bytes;
        TrailerStatus status;
    };
    // Offsets are those of version 2, with the stamp count at 56 and the event count at 60. In the
    // first row the times still rise (500, 900), so the entries alone cause the refusal. The
    // origin in the year 294247 is less than 1000 below the largest signed 64-bit value, and
    // adding one of the sample's later times to it would overflow.
    const Case cases[] = {
        {"events whose entries go back (40, 5, 100)",
         encoded([](StampTrailer &t) { t.events[2].entry = 5; }), TrailerStatus::BadEvents},
        {"the same entry twice is fine", encoded([](StampTrailer &t) { t.events[2].entry = 40; }),
         TrailerStatus::Ok},
        {"an origin before 1970", encoded([](StampTrailer &t) { t.originWallMicros = -1; }),
         TrailerStatus::BadTimeRange},
        {"an origin in the year 294247",
         encoded([](StampTrailer &t) { t.originWallMicros = 9'223'372'036'854'775'000; }),
         TrailerStatus::BadTimeRange},
        {"the last moment of 9999, with every time 0", encoded([](StampTrailer &t) {
             t = StampTrailer{};
             // Origin plus 0 is exactly the latest moment, which still counts as valid. The limit
             // is inclusive.
             t.originWallMicros = kLatest;
             t.stamps = {{0, 0}};
             t.events = {{0, 0, PortEvent::Opened}};
         }),
         TrailerStatus::Ok},
        {"a stamp one microsecond past 9999", encoded([](StampTrailer &t) {
             // The last stamp is at 5 * 2^32 + 3, so origin plus stamp is the latest moment plus
             // 1. The events have to go, because the one at 6 * 2^32 would pass the limit too and
             // hide whether stamps are checked. The next row needs no such step: there the last
             // stamp stays well below the limit.
             t.originWallMicros = kLatest - 5 * k2e32 - 2;
             t.events.clear();
         }),
         TrailerStatus::BadTimeRange},
        {"an event one microsecond past 9999",
         encoded([](StampTrailer &t) { t.originWallMicros = kLatest - 6 * k2e32 + 1; }),
         TrailerStatus::BadTimeRange},
        {"stamp times going back", encoded([](StampTrailer &t) { t.stamps[3].micros = 5; }),
         TrailerStatus::BadStamps},
        {"more stamps than the log has entries", counted(56, 101), TrailerStatus::BadStamps},
        {"a count of billions of events", counted(60, 0xFFFFFFFF), TrailerStatus::BadEvents},
        {"fewer events than stored", counted(60, 3), TrailerStatus::BadEvents},
    };
    for (const Case &c : cases) {
        const TrailerDecode decoded = decode(c.bytes);
        EXPECT_EQ(decoded.status, c.status) << c.name;
        if (c.status != TrailerStatus::Ok) {
            EXPECT_EQ(decoded.trailer, StampTrailer{}) << c.name;
            EXPECT_FALSE(trailerProblemText(decoded.status).empty()) << c.name;
        }
    }
}

TEST(StampTrailer, ALoaderRestoresOnlyWholeTimesOfTheLogItLoaded) {
    const test::TempFolder folder;
    const Bytes log = test::mixedLog(100);
    const LogView view{log.data(), 200};
    const SessionSettings settings;
    const std::string timed = folder.file("timed.VEX");
    ASSERT_TRUE(saveSession(timed, settings, view, encodeStampTrailer(sampleTrailer(), 200)).ok());
    const std::string plain = folder.file("plain.VEX");
    ASSERT_TRUE(saveSession(plain, settings, view).ok());
    Bytes damaged = test::readBytes(timed);
    // The last four bytes are the section's checksum, so the tenth from the end lies in the body.
    // The head stays whole, and only the section's own checksum can notice the change.
    damaged[damaged.size() - 10] ^= 0x01;
    test::writeBytes(folder.file("damaged.VEX"), damaged);

    struct Case {
        const char *name;
        std::string path;
        std::int32_t loadedLength;
        TrailerStatus status;
    };
    const Case cases[] = {
        {"whole times of the loaded log", timed, 200, TrailerStatus::Ok},
        {"a file without times", plain, 200, TrailerStatus::Absent},
        {"damaged times", folder.file("damaged.VEX"), 200, TrailerStatus::BadChecksum},
        {"a log loaded shorter than stored", timed, 100, TrailerStatus::WrongLog},
    };
    for (const Case &c : cases) {
        // Each row starts with a table that already holds an origin and a stamp. Restoring is all
        // or nothing: either the sample replaces both, or both are still there afterwards.
        CaptureStamps stamps(1000);
        stamps.setOrigin(42);
        stamps.noteAppend(0, 7); // what the table held before
        EXPECT_EQ(restoreStampTrailer(c.path, 200, c.loadedLength, stamps), c.status) << c.name;
        const StampView after = stamps.view();
        if (c.status == TrailerStatus::Ok) {
            EXPECT_EQ(stampTrailerOf(after, 200), sampleTrailer()) << c.name;
        } else {
            EXPECT_EQ(after.originWallMicros(), 42) << c.name; // left alone
            EXPECT_EQ(after.microsOf(0), 7) << c.name;
        }
    }
}

TEST(StampTrailer, ASaveWritesTimesOnlyForALogThatHasThem) {
    CaptureStamps stamps(1000);
    EXPECT_TRUE(sessionTrailerBytes(stamps.view(), 200).empty()); // never captured, none loaded
    stamps.setOrigin(1'700'000'000'000'000);
    stamps.noteAppend(0, 10);
    stamps.noteAppend(150, 20); // beyond a log of 100 entries
    // 200 bytes are entries 0 to 99, so the stamp at 150 is left out. Were it written, the trailer
    // would be refused on loading and the good stamp at 0 lost with it.
    const Bytes bytes = sessionTrailerBytes(stamps.view(), 200);
    const TrailerDecode decoded = decode(bytes, 200);
    ASSERT_EQ(decoded.status, TrailerStatus::Ok);
    EXPECT_EQ(decoded.trailer.originWallMicros, 1'700'000'000'000'000);
    EXPECT_EQ(decoded.trailer.stamps, (std::vector<Stamp>{{0, 10}}));
}

TEST(StampTrailer, ASessionFileIsSavedAndLoadedWithItsTimesInOneCall) {
    const test::TempFolder folder;
    CaptureLog captured;
    const Bytes data = {1, 2, 3, 4, 5};
    // Five bytes in two directions become ten bytes of log, two for each, which is the length the
    // load reports below.
    captured.append(LogIn, data.data(), 3);
    captured.append(LogOut, data.data() + 3, 2);
    const std::string path = folder.file("both.VEX");
    ASSERT_TRUE(saveSessionFile(path, {}, captured.view(), captured.stamps()).ok());

    CaptureLog loaded;
    const SessionFileLoad load = loadSessionFile(path, loaded);
    ASSERT_EQ(load.log.status, LoadStatus::Ok);
    EXPECT_EQ(load.log.loadedLength, 10);
    ASSERT_EQ(load.times, TrailerStatus::Ok);
    EXPECT_EQ(stampTrailerOf(loaded.stamps(), 10), stampTrailerOf(captured.stamps(), 10));
    // Keeps the comparison above from passing merely because both tables are blank.
    EXPECT_NE(loaded.stamps().originWallMicros(), 0);

    // A log without times saves none, and its load says so.
    CaptureLog untimed;
    const std::string plain = folder.file("plain.VEX");
    ASSERT_TRUE(saveSessionFile(plain, {}, untimed.view(), untimed.stamps()).ok());
    // An empty log and no trailer leave the header alone; not even an empty trailer is written.
    EXPECT_EQ(test::readBytes(plain).size(), kSessionHeaderSize);
    EXPECT_EQ(loadSessionFile(plain, loaded).times, TrailerStatus::Absent);
}

} // namespace
} // namespace vexlor
