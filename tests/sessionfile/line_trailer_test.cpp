// The line section of the session trailer: both ports' events survive a save and a load, readers
// that know only the times skip it, and hostile bodies are refused whole.

#include "sessionfile/line_trailer.h"

#include "sessionfile/session_file.h"
#include "sessionfile/session_store.h"
#include "sessionfile/stamp_trailer.h"
#include "support/session_test_files.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

using test::Bytes;

// The length counts bytes, two for each entry, while the positions in the events below count
// entries and so run from 0 to 10.
constexpr std::int32_t kLog = 20; // ten entries

// Positions rise within each port (0, 4, 10 and 0, 2) but not across the list, where 2 follows 4.
// Position 10 lies behind the last entry and is still valid.
const std::vector<LineEvent> kEvents = {
    {5, 0, LineEventKind::DtrOn, PortRole::Monitored},
    {5, 0, LineEventKind::RtsOff, PortRole::Thru},
    {300, 4, LineEventKind::Parity, PortRole::Monitored},
    {200, 2, LineEventKind::Break, PortRole::Thru}, // the ports' times interleave freely
    {1'000'000'000'000, 10, LineEventKind::CtsOff, PortRole::Monitored}, // at the log's end
};

// Puts a good times section beside whatever line body is given, so a test can tell a refused line
// section from a trailer that is broken as a whole.
Bytes trailerWith(const Bytes &lineBody, std::int32_t logLength = kLog) {
    const TrailerSection sections[] = {
        timesSection({1'700'000'000'000'000, {{0, 1}}, {}}),
        {SectionTag::LineEvents, lineBody},
    };
    return encodeSessionTrailer(sections, logLength);
}

TEST(LineTrailer, EventsOfBothPortsComeBackAsStoredAndTimesReadersSkipThem) {
    const Bytes trailer = trailerWith(lineSection(kEvents).body);
    const LineDecode decoded = decodeLineTrailer(trailer.data(), trailer.size(), kLog);
    ASSERT_EQ(decoded.status, TrailerStatus::Ok);
    EXPECT_EQ(decoded.events, kEvents);
    // A reader that knows only the times finds them as before.
    const TrailerDecode times = decodeStampTrailer(trailer.data(), trailer.size(), kLog);
    EXPECT_EQ(times.status, TrailerStatus::Ok);
    // A trailer without the section has none to give.
    const TrailerSection timesOnly[] = {timesSection({1, {}, {}})};
    // Absent is a status of its own, distinct from Ok with an empty list, which is what a section
    // with a count of zero gives.
    const Bytes plain = encodeSessionTrailer(timesOnly, kLog);
    EXPECT_EQ(decodeLineTrailer(plain.data(), plain.size(), kLog).status, TrailerStatus::Absent);
}

// A break we sent is a kind the first readers of LINE do not know: it is stored beside LINE, so
// such a reader still takes the rest, and a reader of both gets every event in each port's order.
TEST(LineTrailer, LaterKindsGoBesideTheFirstSectionAndComeBackInPlace) {
    const std::vector<LineEvent> events = {
        {5, 0, LineEventKind::DtrOn, PortRole::Monitored},
        {5, 0, LineEventKind::RtsOff, PortRole::Thru},
        {100, 2, LineEventKind::BreakSent, PortRole::Monitored},
        {300, 4, LineEventKind::Parity, PortRole::Monitored},
        {350, 4, LineEventKind::BreakSent, PortRole::Thru}, // after the port's last in LINE
        {400, 6, LineEventKind::BreakSent, PortRole::Monitored},
    };
    const TrailerSection first = lineSection(events, SectionTag::LineEvents);
    const TrailerSection later = lineSection(events, SectionTag::LaterLineEvents);
    const TrailerSection both[] = {timesSection({1'700'000'000'000'000, {{0, 1}}, {}}), first,
                                   later};
    const Bytes trailer = encodeSessionTrailer(both, kLog);
    const LineDecode decoded = decodeLineTrailer(trailer.data(), trailer.size(), kLog);
    ASSERT_EQ(decoded.status, TrailerStatus::Ok);
    // Each later one just before its port's next event in LINE, or after the rest.
    const std::vector<LineEvent> expected = {events[0], events[1], events[2],
                                             events[3], events[5], events[4]};
    EXPECT_EQ(decoded.events, expected);

    // What an older reader sees: LINE alone, holding none of the later kind.
    const LineDecode older =
        decodeLineTrailer(trailerWith(first.body).data(), trailerWith(first.body).size(), kLog);
    ASSERT_EQ(older.status, TrailerStatus::Ok);
    EXPECT_EQ(older.events, (std::vector<LineEvent>{events[0], events[1], events[3]}));
}

TEST(LineTrailer, HostileBodiesAreRefusedWhole) {
    const auto event = [](std::uint8_t role, std::uint8_t kind, Bytes steps) {
        Bytes out = {role, kind};
        out.insert(out.end(), steps.begin(), steps.end());
        return out;
    };
    const auto body = [](std::uint32_t count, const std::vector<Bytes> &events) {
        Bytes out = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                     static_cast<std::uint8_t>(count >> 16),
                     static_cast<std::uint8_t>(count >> 24)};
        for (const Bytes &e : events) {
            out.insert(out.end(), e.begin(), e.end());
        }
        return out;
    };
    struct Case {
        const char *name;
        Bytes body;
        TrailerStatus status;
    };
    const Case cases[] = {
        {"empty", body(0, {}), TrailerStatus::Ok},
        {"one event at the log's end", body(1, {event(0, 14, {1, 10})}), TrailerStatus::Ok},
        {"no count", Bytes{1, 0}, TrailerStatus::BadLineEvents},
        {"unknown port", body(1, {event(2, 1, {0, 0})}), TrailerStatus::BadLineEvents},
        {"kind zero", body(1, {event(0, 0, {0, 0})}), TrailerStatus::BadLineEvents},
        {"kind beyond the last", body(1, {event(1, 18, {0, 0})}), TrailerStatus::BadLineEvents},
        {"entry beyond the log", body(1, {event(0, 1, {0, 11})}), TrailerStatus::BadLineEvents},
        {"entries adding up beyond the log", body(2, {event(1, 1, {0, 6}), event(1, 2, {0, 6})}),
         TrailerStatus::BadLineEvents},
        {"count beyond the bytes", body(0xFFFFFFFF, {event(0, 1, {0, 0})}),
         TrailerStatus::BadLineEvents},
        {"count below the bytes", body(1, {event(0, 1, {0, 0}), event(0, 1, {0, 0})}),
         TrailerStatus::BadLineEvents},
        {"cut varint", body(1, {event(0, 1, {0x80, 0x80})}), TrailerStatus::BadLineEvents},
        {"time beyond the last date",
         body(1, {event(0, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0})}),
         TrailerStatus::BadLineEvents},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes trailer = trailerWith(c.body);
        const LineDecode decoded = decodeLineTrailer(trailer.data(), trailer.size(), kLog);
        EXPECT_EQ(decoded.status, c.status);
        if (c.status != TrailerStatus::Ok) {
            EXPECT_TRUE(decoded.events.empty());
            // The times beside it are not harmed by it.
            EXPECT_EQ(decodeStampTrailer(trailer.data(), trailer.size(), kLog).status,
                      TrailerStatus::Ok);
        }
    }
}

TEST(LineTrailer, ASavedCaptureLoadsWithItsLineEvents) {
    const test::TempFolder folder;
    // Noting events before, between and after the appends ties them to different positions in the
    // log, so the load must restore places as well as kinds.
    CaptureLog captured;
    const Bytes data = {1, 2, 3, 4};
    captured.noteLineEvent(LineEventKind::DtrOn, PortRole::Monitored);
    captured.append(LogIn, data.data(), 3);
    captured.noteLineEvent(LineEventKind::Framing, PortRole::Monitored, 1);
    captured.append(LogOut, data.data() + 3, 1);
    captured.noteLineEvent(LineEventKind::Overrun, PortRole::Thru);
    const std::string path = folder.file("lines.VEX");
    ASSERT_TRUE(saveSessionFile(path, {}, captured.view(), captured.stamps()).ok());

    CaptureLog loaded;
    const SessionFileLoad load = loadSessionFile(path, loaded);
    ASSERT_EQ(load.times, TrailerStatus::Ok);
    ASSERT_EQ(load.lineEvents, TrailerStatus::Ok);
    // Three bytes and one more were appended, which makes four entries of two bytes, hence the
    // length 8.
    const std::vector<LineEvent> stored = lineEventsOf(captured.stamps(), 8);
    // Checked before the comparison, because two empty lists would also be equal.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(lineEventsOf(loaded.stamps(), 8), stored);
    EXPECT_EQ(loaded.stamps().lineEventCount(PortRole::Thru), 1);
}

} // namespace
} // namespace vexlor
