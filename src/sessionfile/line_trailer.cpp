/*
 * Turns a capture's line events into trailer sections and back. On the way out, lineEventsOf lists
 * the events of both ports and lineSection packs those of one group of kinds as steps from the
 * same port's previous event. On the way in, LineSectionReader adds the steps up again under
 * checks, and readWith merges the two sections into one list for a receiver. The three entry
 * points differ in where the bytes come from and who receives the events. The step coding and the
 * merge both rely on each port's events standing in order of time and entry.
 */
#include "sessionfile/line_trailer.h"

#include "sessionfile/session_header.h"
#include "sessionfile/stamp_trailer.h"
#include "sessionfile/trailer_bytes.h"

#include <algorithm>
#include <array>

namespace vexlor {
namespace {

constexpr std::uint64_t kSmallestLineEvent = 4; // role, kind and two one-byte varints

// Low seven bits first; a set top bit says that another byte follows. 300 becomes AC 02: 300 & 7F
// is 2C, plus the top bit, then 300 >> 7 is 2.
void putVarint(std::vector<std::uint8_t> &out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

class CollectLine final : public LineEventReceiver {
public:
    // The count is no larger than the sections' bytes can hold, so a damaged file cannot force a
    // huge reservation.
    void begin(std::uint32_t count) override { events.reserve(count); }
    void event(const LineEvent &event) override { events.push_back(event); }
    std::vector<LineEvent> events;
};

class RestoreLine final : public LineEventReceiver {
public:
    explicit RestoreLine(CaptureStamps &stamps)
        : stamps_(stamps) {}
    void event(const LineEvent &event) override { stamps_.noteLineEvent(event); }

private:
    CaptureStamps &stamps_;
};

// The receiver hears nothing until both sections have passed, so on any status but Ok it is left
// untouched.
TrailerStatus readWith(TrailerBytes &bytes, std::int32_t logLength, LineEventReceiver &receiver) {
    CollectLine first;
    CollectLine later;
    LineSectionReader firstReader(first, SectionTag::LineEvents);
    LineSectionReader laterReader(later, SectionTag::LaterLineEvents);
    TrailerSectionReader *const readers[] = {&firstReader, &laterReader};
    const TrailerStatus status = readSessionTrailer(bytes, logLength, readers);
    if (status != TrailerStatus::Ok) {
        return status;
    }
    // Either section may be missing; one that is damaged leaves all events out, as one would.
    for (const TrailerStatus s : {firstReader.status, laterReader.status}) {
        if (s != TrailerStatus::Ok && s != TrailerStatus::Absent) {
            return s;
        }
    }
    if (firstReader.status == TrailerStatus::Absent &&
        laterReader.status == TrailerStatus::Absent) {
        return TrailerStatus::Absent;
    }
    // LINE's order as stored, with each later event put before the first event of its port in
    // LINE that comes after it (at equal times LINE's first): each port's events stay in order.
    std::vector<LineEvent> events;
    events.reserve(first.events.size() + later.events.size());
    std::array<std::vector<LineEvent>, 2> laterOf;
    for (const LineEvent &event : later.events) {
        // The role is a valid index here: LineSectionReader refuses one above 1.
        laterOf[static_cast<std::size_t>(event.role)].push_back(event);
    }
    std::array<std::size_t, 2> next{0, 0};
    // Strictly before, so a tie goes to LINE. With LINE at 100 and 300 and LINX at 200 and 300 on
    // one port, at equal entries, the result is 100, 200, LINE's 300, LINX's 300.
    const auto before = [](const LineEvent &a, const LineEvent &b) {
        return a.micros != b.micros ? a.micros < b.micros : a.entry < b.entry;
    };
    for (const LineEvent &event : first.events) {
        const auto r = static_cast<std::size_t>(event.role);
        while (next[r] < laterOf[r].size() && before(laterOf[r][next[r]], event)) {
            events.push_back(laterOf[r][next[r]++]);
        }
        events.push_back(event);
    }
    // What is left comes after its port's last event in LINE, or its port has none there. Across
    // ports the list is not sorted by time.
    for (std::size_t r = 0; r < 2; ++r) {
        events.insert(events.end(), laterOf[r].begin() + static_cast<std::ptrdiff_t>(next[r]),
                      laterOf[r].end());
    }
    receiver.begin(static_cast<std::uint32_t>(events.size()));
    for (const LineEvent &event : events) {
        receiver.event(event);
    }
    return TrailerStatus::Ok;
}

} // namespace

// With take false the same checks run but the receiver hears nothing. With take true events go out
// as they are decoded, so a body that fails halfway would already have delivered some; check
// first, then take.
TrailerStatus LineSectionReader::read(TrailerCursor &body, std::int32_t logLength, bool take) {
    std::uint64_t count = 0;
    // Dividing avoids an overflow in count * 4. Ten bytes left allow at most two events.
    if (!body.unsignedLe(count, 4) || count > body.left() / kSmallestLineEvent) {
        return TrailerStatus::BadLineEvents;
    }
    // An entry takes two bytes of the log. A negative length counts as empty, as the cast would
    // otherwise make it huge.
    const auto entries = static_cast<std::uint64_t>(std::max(logLength, 0) / 2);
    if (take) {
        receiver_.begin(static_cast<std::uint32_t>(count));
    }
    // Running sums per port, since the events of the two ports may be interleaved.
    std::array<std::uint64_t, 2> micros{};
    std::array<std::uint64_t, 2> entry{};
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t role = 0;
        std::uint8_t kind = 0;
        std::uint64_t microsStep = 0;
        std::uint64_t entryStep = 0;
        if (!body.byte(role) || !body.byte(kind) || !body.varint(microsStep) ||
            !body.varint(entryStep) || role > 1 || !isLineEventKind(kind)) {
            return TrailerStatus::BadLineEvents;
        }
        // Checked before adding, so that no sum wraps around.
        if (microsStep > static_cast<std::uint64_t>(kLatestStoredWallMicros) - micros[role] ||
            entryStep > entries - entry[role]) {
            return TrailerStatus::BadLineEvents;
        }
        micros[role] += microsStep;
        entry[role] += entryStep;
        if (take) {
            receiver_.event({static_cast<std::int64_t>(micros[role]),
                             static_cast<std::int32_t>(entry[role]),
                             static_cast<LineEventKind>(kind), static_cast<PortRole>(role)});
        }
    }
    return body.left() == 0 ? TrailerStatus::Ok : TrailerStatus::BadLineEvents;
}

TrailerSection lineSection(const std::vector<LineEvent> &events, SectionTag tag) {
    TrailerSection section{tag, {}};
    const bool firstKinds = tag == SectionTag::LineEvents;
    // Kind 16 belongs to LINE and 17 to the other section, so two calls, one per tag, split a list
    // without loss or overlap.
    const auto belongs = [firstKinds](const LineEvent &event) {
        return (static_cast<std::uint8_t>(event.kind) <= kLastFirstSectionKind) == firstKinds;
    };
    std::vector<std::uint8_t> &out = section.body;
    const auto count =
        static_cast<std::uint32_t>(std::count_if(events.begin(), events.end(), belongs));
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    }
    std::array<LineEvent, 2> previous{};
    for (const LineEvent &event : events) {
        if (!belongs(event)) {
            continue;
        }
        // Moves on only for events stored in this section, because the reader sums each section on
        // its own. The steps must not be negative: cast to unsigned, one would become a huge value
        // that the reader refuses.
        LineEvent &last = previous[static_cast<std::size_t>(event.role)];
        out.push_back(static_cast<std::uint8_t>(event.role));
        out.push_back(static_cast<std::uint8_t>(event.kind));
        putVarint(out, static_cast<std::uint64_t>(event.micros - last.micros));
        putVarint(out, static_cast<std::uint64_t>(event.entry - last.entry));
        last = event;
    }
    return section;
}

std::vector<LineEvent> lineEventsOf(const StampView &view, std::int32_t logLength) {
    std::vector<LineEvent> out;
    const std::int32_t entries = logLength / 2;
    for (PortRole role : {PortRole::Monitored, PortRole::Thru}) {
        for (std::int32_t i = 0; i < view.lineEventCount(role); ++i) {
            const LineEvent event = view.lineEvent(role, i);
            // Entries do not fall within a port, so the rest lie beyond the log too. An event
            // exactly at the end is kept.
            if (event.entry > entries) {
                break;
            }
            out.push_back(event);
        }
    }
    return out;
}

LineDecode decodeLineTrailer(const std::uint8_t *bytes, std::size_t size, std::int32_t logLength) {
    MemoryTrailerBytes memory(bytes, size);
    CollectLine collect;
    LineDecode result;
    result.status = readWith(memory, logLength, collect);
    if (result.status == TrailerStatus::Ok) {
        result.events = std::move(collect.events);
    }
    return result;
}

TrailerStatus readLineTrailer(const std::string &path, std::int32_t logLength,
                              LineEventReceiver &receiver) {
    // A negative length would wrap in the offset below, which is where the trailer starts: after
    // the header and the log.
    if (logLength < 0) {
        return TrailerStatus::Absent;
    }
    FileTrailerBytes bytes(path, kSessionHeaderSize + static_cast<std::uint64_t>(logLength));
    return readWith(bytes, logLength, receiver);
}

TrailerStatus restoreLineTrailer(const std::string &path, std::int32_t storedLength,
                                 std::int32_t loadedLength, CaptureStamps &stamps) {
    if (storedLength < 0) {
        return TrailerStatus::Absent;
    }
    FileTrailerBytes bytes(path, kSessionHeaderSize + static_cast<std::uint64_t>(storedLength));
    // The events count entries of the stored log and do not fit another one. The trailer is still
    // read, with a receiver that drops everything, so that damage or absence is reported ahead of
    // WrongLog; stamps stays as it was.
    if (loadedLength != storedLength) {
        LineEventReceiver none;
        const TrailerStatus status = readWith(bytes, storedLength, none);
        return status == TrailerStatus::Ok ? TrailerStatus::WrongLog : status;
    }
    // The reader checks the whole section before it hands over a single event.
    RestoreLine restore(stamps);
    return readWith(bytes, storedLength, restore);
}

} // namespace vexlor
