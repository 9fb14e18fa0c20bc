/*
 * Turns the times of a capture into the body of a times section and back. Saving runs from the
 * table's view through stampTrailerOf to timesSection, which stores differences between neighbours
 * instead of full values. Loading runs through TimesSectionReader::read, which applies the same
 * checks whether or not it hands records on; a checking pass has to come before the taking pass,
 * because it leaves the summary that begin is given. The receiver decides where the records end
 * up: collected in a StampTrailer, or put straight into the live table.
 */
#include "sessionfile/stamp_trailer.h"

#include "sessionfile/session_header.h"

#include <algorithm>

namespace vexlor {
namespace {

// Encoded sizes: a stamp is two varints, an event two varints and a kind byte.
constexpr std::uint64_t kSmallestStamp = 2;
constexpr std::uint64_t kSmallestEvent = 3;
// Steps at or above this are times going back (the difference wrapped around).
constexpr std::uint64_t kMaxStep = std::uint64_t{1} << 62;

// Lowest byte first. Only the low bytes of value are written, so 0x0102 in 4 bytes becomes 02 01
// 00 00.
void putUnsigned(std::vector<std::uint8_t> &out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Seven bits per byte, lowest group first, with the top bit set while more follow: 300 becomes AC
// 02. Zero still takes one byte, which is why the smallest record sizes above count one byte per
// varint.
void putVarint(std::vector<std::uint8_t> &out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// A range test, so it relies on the enumerators from Opened to Reconnected having no gaps. A kind
// declared past Reconnected is refused on load until the bound here moves with it.
bool knownEvent(std::uint8_t kind) {
    return kind >= static_cast<std::uint8_t>(PortEvent::Opened) &&
           kind <= static_cast<std::uint8_t>(PortEvent::Reconnected);
}

// Collects what a receiver is handed.
class CollectTimes final : public TimesReceiver {
public:
    void begin(const TimesSummary &summary) override {
        times.originWallMicros = summary.originWallMicros;
        // Both counts have been held against the bytes of the body by then, so neither reserve can
        // ask for much more than the file itself backs.
        times.stamps.reserve(summary.stampCount);
        times.events.reserve(summary.eventCount);
    }
    void stamp(const Stamp &stamp) override { times.stamps.push_back(stamp); }
    void event(const StampEvent &event) override { times.events.push_back(event); }
    StampTrailer times;
};

// Restores what it is handed into a capture's table, from begin on.
class RestoreTimes final : public TimesReceiver {
public:
    explicit RestoreTimes(CaptureStamps &stamps)
        : stamps_(stamps) {}
    void begin(const TimesSummary &summary) override {
        stamps_.reset();
        stamps_.setOrigin(summary.originWallMicros);
        begun = true;
    }
    void stamp(const Stamp &stamp) override { stamps_.noteAppend(stamp.entry, stamp.micros); }
    void event(const StampEvent &event) override {
        stamps_.noteEvent(event.kind, event.entry, event.micros);
    }

    // Tells restoreStampTrailer whether the table was already replaced. While it is false, a
    // failed read has left the old times in place.
    bool begun = false;

private:
    CaptureStamps &stamps_;
};

// The trailer's own status comes first and the section's is looked at only when that is Ok. The
// collected times move into the result only when both are Ok, so records gathered before a failure
// are dropped with collect.
TrailerDecode decodeWith(TrailerBytes &bytes, std::int32_t logLength) {
    CollectTimes collect;
    TimesSectionReader reader(collect);
    TrailerSectionReader *const readers[] = {&reader};
    TrailerDecode result;
    result.status = readSessionTrailer(bytes, logLength, readers);
    if (result.status == TrailerStatus::Ok) {
        result.status = reader.status;
    }
    if (result.status == TrailerStatus::Ok) {
        result.trailer = std::move(collect.times);
    }
    return result;
}

} // namespace

TrailerStatus TimesSectionReader::read(TrailerCursor &body, std::int32_t logLength, bool take) {
    std::uint64_t origin = 0;
    std::uint64_t stampCount = 0;
    std::uint64_t eventCount = 0;
    if (!body.unsignedLe(origin, 8) || !body.unsignedLe(stampCount, 4) ||
        !body.unsignedLe(eventCount, 4)) {
        return TrailerStatus::BadStamps; // a body too short for its counts
    }
    if (origin > static_cast<std::uint64_t>(kLatestStoredWallMicros)) {
        return TrailerStatus::BadTimeRange; // a negative origin is a huge one here
    }
    // An entry takes two bytes of the log, so a log of 7 bytes has 3 entries.
    const auto entries = static_cast<std::uint64_t>(logLength / 2);
    // The counts are capped by what the body's bytes can hold and, for stamps, by the log's
    // entries (at most one stamp each), before a single record is read.
    if (stampCount > entries || stampCount > body.left() / kSmallestStamp) {
        return TrailerStatus::BadStamps;
    }
    // The subtraction cannot wrap, since the stamps were just found to fit. With 10 bytes left and
    // 2 stamps, 6 bytes remain and at most 2 events are accepted.
    if (eventCount > (body.left() - stampCount * kSmallestStamp) / kSmallestEvent) {
        return TrailerStatus::BadEvents;
    }
    // No time may pass the last date a reader shows.
    const std::uint64_t latest = static_cast<std::uint64_t>(kLatestStoredWallMicros) - origin;
    // summary_ was filled by an earlier complete pass; a take without one would announce zero
    // counts and a zero origin.
    if (take) {
        receiver_.begin(summary_);
    }
    std::uint64_t entry = 0;
    std::uint64_t micros = 0;
    for (std::uint64_t i = 0; i < stampCount; ++i) {
        std::uint64_t entryStep = 0;
        std::uint64_t microsStep = 0;
        if (!body.varint(entryStep) || !body.varint(microsStep)) {
            return TrailerStatus::BadStamps;
        }
        // Entries strictly increase after the first; every entry lies inside the log.
        if ((i > 0 && entryStep == 0) || entryStep >= entries || microsStep >= kMaxStep) {
            return TrailerStatus::BadStamps;
        }
        // Neither sum can wrap: entry and its step are both below entries, and micros was at most
        // latest before a step below kMaxStep is added. The range checks therefore have to stay
        // inside the loop, after each step.
        entry += entryStep;
        micros += microsStep;
        if (entry >= entries) {
            return TrailerStatus::BadStamps;
        }
        if (micros > latest) {
            return TrailerStatus::BadTimeRange;
        }
        if (take) {
            receiver_.stamp({static_cast<std::int32_t>(entry), static_cast<std::int64_t>(micros)});
        }
    }
    // Event times start again from 0, not from the last stamp, so the stamps' end is kept aside
    // for the summary.
    const std::uint64_t lastStampMicros = micros;
    // Events store their entry as it is, not as a difference, so the previous one is kept only for
    // comparison. An event may stand at entries itself, meaning after the last entry: with 3
    // entries, 3 is valid for an event but not for a stamp.
    std::uint64_t eventEntry = 0;
    micros = 0;
    for (std::uint64_t i = 0; i < eventCount; ++i) {
        std::uint64_t microsStep = 0;
        std::uint64_t at = 0;
        std::uint8_t kind = 0;
        if (!body.varint(microsStep) || !body.varint(at) || !body.byte(kind)) {
            return TrailerStatus::BadEvents;
        }
        // Events come in the order they happened: neither their times nor the entries the log
        // had then go back.
        if (microsStep >= kMaxStep || at > entries || at < eventEntry || !knownEvent(kind)) {
            return TrailerStatus::BadEvents;
        }
        micros += microsStep;
        eventEntry = at;
        if (micros > latest) {
            return TrailerStatus::BadTimeRange;
        }
        if (take) {
            receiver_.event({static_cast<std::int64_t>(micros), static_cast<std::int32_t>(at),
                             static_cast<PortEvent>(kind)});
        }
    }
    if (body.left() != 0) {
        return TrailerStatus::BadEvents; // the records end before the body does
    }
    // Set only once the whole body has passed. Stamps and events are timed independently, so the
    // later of their two ends is the end of the capture.
    summary_ = {static_cast<std::int64_t>(origin), static_cast<std::uint32_t>(stampCount),
                static_cast<std::uint32_t>(eventCount),
                static_cast<std::int64_t>(std::max(lastStampMicros, micros))};
    return TrailerStatus::Ok;
}

// Expects stamps and events in order. Stamps at entries 0 and 3 with times 10 and 25 become 00 0A
// 03 0F. A value that goes back gives a negative difference, which the cast turns into a huge step
// that read refuses.
TrailerSection timesSection(const StampTrailer &trailer) {
    TrailerSection section{SectionTag::Times, {}};
    std::vector<std::uint8_t> &out = section.body;
    putUnsigned(out, static_cast<std::uint64_t>(trailer.originWallMicros), 8);
    putUnsigned(out, trailer.stamps.size(), 4);
    putUnsigned(out, trailer.events.size(), 4);
    Stamp previous;
    for (const Stamp &stamp : trailer.stamps) {
        putVarint(out, static_cast<std::uint64_t>(stamp.entry - previous.entry));
        putVarint(out, static_cast<std::uint64_t>(stamp.micros - previous.micros));
        previous = stamp;
    }
    std::int64_t previousMicros = 0;
    for (const StampEvent &event : trailer.events) {
        putVarint(out, static_cast<std::uint64_t>(event.micros - previousMicros));
        putVarint(out, static_cast<std::uint64_t>(event.entry));
        out.push_back(static_cast<std::uint8_t>(event.kind));
        previousMicros = event.micros;
    }
    return section;
}

std::vector<std::uint8_t> encodeStampTrailer(const StampTrailer &trailer, std::int32_t logLength) {
    const TrailerSection sections[] = {timesSection(trailer)};
    return encodeSessionTrailer(sections, logLength);
}

TrailerDecode decodeStampTrailer(const std::uint8_t *bytes, std::size_t size,
                                 std::int32_t logLength) {
    MemoryTrailerBytes memory(bytes, size);
    return decodeWith(memory, logLength);
}

TrailerStatus readStampTrailer(const std::string &path, std::int32_t logLength,
                               TimesReceiver &receiver) {
    // Checked before the cast below, which would turn a negative length into an enormous file
    // offset.
    if (logLength < 0) {
        return TrailerStatus::Absent;
    }
    FileTrailerBytes bytes(path, kSessionHeaderSize + static_cast<std::uint64_t>(logLength));
    TimesSectionReader reader(receiver);
    return readOneSection(bytes, logLength, reader);
}

TrailerDecode readStampTrailer(const std::string &path, std::int32_t logLength) {
    // The default result already says Absent and holds no times.
    if (logLength < 0) {
        return {};
    }
    FileTrailerBytes bytes(path, kSessionHeaderSize + static_cast<std::uint64_t>(logLength));
    return decodeWith(bytes, logLength);
}

// Keeps to the same limits that read enforces, so that what is saved for a shortened log can be
// loaded again. For 6 bytes there are 3 entries: a stamp at 3 is left out, an event at 3 is kept.
StampTrailer stampTrailerOf(const StampView &view, std::int32_t logLength) {
    StampTrailer trailer;
    trailer.originWallMicros = view.originWallMicros();
    const std::int32_t entries = logLength / 2;
    for (std::int32_t i = 0; i < view.stampCount(); ++i) {
        const Stamp stamp = view.stamp(i);
        // Stopping at the first one outside is enough because entries rise along the table.
        if (stamp.entry >= entries) {
            break;
        }
        trailer.stamps.push_back(stamp);
    }
    for (std::int32_t i = 0; i < view.eventCount(); ++i) {
        const StampEvent event = view.event(i);
        if (event.entry > entries) {
            break;
        }
        trailer.events.push_back(event);
    }
    return trailer;
}

// Makes the same calls in the same order as RestoreTimes does while reading a file, so a change to
// one belongs in the other too.
void restoreStamps(CaptureStamps &stamps, const StampTrailer &trailer) {
    stamps.reset();
    stamps.setOrigin(trailer.originWallMicros);
    for (const Stamp &stamp : trailer.stamps) {
        stamps.noteAppend(stamp.entry, stamp.micros);
    }
    for (const StampEvent &event : trailer.events) {
        stamps.noteEvent(event.kind, event.entry, event.micros);
    }
}

// When the lengths differ, the section is still checked against the stored length, so a damaged
// one reports its own reason and WrongLog is kept for times that are sound but belong to a
// different log.
TrailerStatus restoreStampTrailer(const std::string &path, std::int32_t storedLength,
                                  std::int32_t loadedLength, CaptureStamps &stamps) {
    // Checked in full first (the reader's first pass), so that times of another log are never
    // restored: only then is the table replaced.
    if (loadedLength != storedLength) {
        TimesReceiver none; // checked, and nothing taken
        const TrailerStatus status = readStampTrailer(path, storedLength, none);
        return status == TrailerStatus::Ok ? TrailerStatus::WrongLog : status;
    }
    RestoreTimes restore(stamps);
    const TrailerStatus status = readStampTrailer(path, storedLength, restore);
    if (status != TrailerStatus::Ok && restore.begun) {
        stamps.reset(); // the file changed between the check and the take: no half times
    }
    return status;
}

} // namespace vexlor
