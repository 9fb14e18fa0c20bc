/*
 * Writes and reads the line section, which stores each event as steps from the same port's
 * previous one. Saving goes from lineEventsOf through lineSection. Loading from memory or from a
 * file goes through readWith, which has readSessionTrailer drive a LineSectionReader that passes
 * events to a receiver: one collects them, another notes them in CaptureStamps. Writer and reader
 * keep separate running values for the two ports, so both must start from zero and advance them
 * alike.
 */
#include "sessionfile/line_trailer.h"

#include "sessionfile/session_header.h"
#include "sessionfile/stamp_trailer.h"
#include "sessionfile/trailer_bytes.h"

#include <array>

namespace vexlor {
namespace {

constexpr std::uint64_t kSmallestLineEvent = 4; // role, kind and two one-byte varints

// Seven bits per byte, lowest first, with the top bit set while more follow: 300 gives 0xAC 0x02.
// Values below 128 take one byte.
void putVarint(std::vector<std::uint8_t> &out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

class CollectLine final : public LineEventReceiver {
public:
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

TrailerStatus readWith(TrailerBytes &bytes, std::int32_t logLength, LineEventReceiver &receiver) {
    LineSectionReader reader(receiver);
    TrailerSectionReader *const readers[] = {&reader};
    const TrailerStatus status = readSessionTrailer(bytes, logLength, readers);
    // Ok here speaks for the trailer as a whole; what became of the line section is in the
    // reader's own status.
    return status == TrailerStatus::Ok ? reader.status : status;
}

} // namespace

TrailerStatus LineSectionReader::read(TrailerCursor &body, std::int32_t logLength, bool take) {
    std::uint64_t count = 0;
    // Bounding the count by the bytes left keeps a damaged count from making a receiver reserve a
    // huge list: with 10 bytes left, at most 2 events pass.
    if (!body.unsignedLe(count, 4) || count > body.left() / kSmallestLineEvent) {
        return TrailerStatus::BadLineEvents;
    }
    // A log entry takes two bytes, so a length of 10 allows entry positions 0 to 5, where 5 is the
    // log's end.
    const auto entries = static_cast<std::uint64_t>(std::max(logLength, 0) / 2);
    if (take) {
        receiver_.begin(static_cast<std::uint32_t>(count));
    }
    // Running totals by role. Neither ever exceeds its limit, so the subtractions in the range
    // check below cannot go under zero.
    std::array<std::uint64_t, 2> micros{};
    std::array<std::uint64_t, 2> entry{};
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t role = 0;
        std::uint8_t kind = 0;
        std::uint64_t microsStep = 0;
        std::uint64_t entryStep = 0;
        // The role must be checked before it indexes the totals.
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

TrailerSection lineSection(const std::vector<LineEvent> &events) {
    TrailerSection section{SectionTag::LineEvents, {}};
    std::vector<std::uint8_t> &out = section.body;
    const auto count = static_cast<std::uint32_t>(events.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    }
    // Steps are unsigned, so within a port neither micros nor entry may decrease: a backward step
    // would wrap to a huge value that the reader refuses. The two ports may interleave freely.
    std::array<LineEvent, 2> previous{};
    for (const LineEvent &event : events) {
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
            // Stopping at the first event past the end relies on each port's entries being in
            // rising order. An event exactly at the end is kept.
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
    // Events are passed on only with Ok, so a refused trailer leaves the list empty.
    if (result.status == TrailerStatus::Ok) {
        result.events = std::move(collect.events);
    }
    return result;
}

TrailerStatus readLineTrailer(const std::string &path, std::int32_t logLength,
                              LineEventReceiver &receiver) {
    // A negative length would turn into a huge unsigned offset below.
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
    // The file's events belong to a log of another length, so they are not restored. The section
    // is still checked against the stored length with a receiver that drops everything: damage
    // reports its own status, and a sound section gives WrongLog.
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
