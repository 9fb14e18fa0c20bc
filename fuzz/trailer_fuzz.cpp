// The session trailer's reader on arbitrary bytes: the first four bytes choose the log length the
// trailer must belong to, the rest is what follows the log. Whatever the bytes, the reader must
// return a status without crashing, overrunning or allocating by what they claim; times, line
// events, framing rules and decoders it accepts must hold what the format promises and survive a
// write and a read
// unchanged.

#include "sessionfile/line_trailer.h"
#include "sessionfile/stamp_trailer.h"
#include "sessionfile/view_rules_trailer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void checkAccepted(const vexlor::StampTrailer &times, std::int32_t logLength) {
    const std::int32_t entries = logLength / 2;
    require(times.originWallMicros >= 0 &&
            times.originWallMicros <= vexlor::kLatestStoredWallMicros);
    for (std::size_t i = 0; i < times.stamps.size(); ++i) {
        const vexlor::Stamp &stamp = times.stamps[i];
        require(stamp.entry >= 0 && stamp.entry < entries);
        require(stamp.micros >= 0 &&
                stamp.micros <= vexlor::kLatestStoredWallMicros - times.originWallMicros);
        if (i > 0) {
            require(stamp.entry > times.stamps[i - 1].entry);
            require(stamp.micros >= times.stamps[i - 1].micros);
        }
    }
    for (std::size_t i = 0; i < times.events.size(); ++i) {
        const vexlor::StampEvent &event = times.events[i];
        require(event.entry >= 0 && event.entry <= entries);
        require(event.micros >= 0 &&
                event.micros <= vexlor::kLatestStoredWallMicros - times.originWallMicros);
        if (i > 0) {
            require(event.entry >= times.events[i - 1].entry);
            require(event.micros >= times.events[i - 1].micros);
        }
    }
}

// Text of at most largest bytes, none of them a control character but lineFeeds line feeds.
void checkText(const std::string &text, std::size_t largest, int lineFeeds) {
    require(text.size() <= largest);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            require(lineFeeds-- > 0);
        } else {
            require(byte >= 0x20 && byte != 0x7F);
        }
    }
}

void checkViewRules(const std::uint8_t *data, std::size_t size, std::int32_t logLength) {
    vexlor::MemoryTrailerBytes bytes(data, size);
    const vexlor::ViewRulesRead read = vexlor::readViewRulesTrailer(bytes, logLength);
    const vexlor::StoredViewRules &rules = read.rules;
    require((read.frameRule == vexlor::TrailerStatus::Ok) == !rules.frameRule.empty());
    require((read.decoder == vexlor::TrailerStatus::Ok) == !rules.decoder.empty());
    require(read.decoder == vexlor::TrailerStatus::Ok || rules.decoderFormat.empty());
    checkText(rules.frameRule, vexlor::kMaxStoredFrameRule, 0);
    checkText(rules.decoder + rules.decoderFormat, vexlor::kMaxStoredDecoder, 0);
    std::vector<vexlor::TrailerSection> sections;
    vexlor::appendViewRuleSections(rules, sections);
    const std::vector<std::uint8_t> again = vexlor::encodeSessionTrailer(sections, logLength);
    vexlor::MemoryTrailerBytes againBytes(again.data(), again.size());
    require(vexlor::readViewRulesTrailer(againBytes, logLength).rules == rules);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    // Small even lengths mostly, so that stamps can fit; the sign bit too, now and then.
    const auto logLength =
        static_cast<std::int32_t>(std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                  std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24);
    checkViewRules(data + 4, size - 4, logLength);
    // The line section on the same bytes: accepted events lie within the log and survive a write
    // and a read unchanged.
    const vexlor::LineDecode line = vexlor::decodeLineTrailer(data + 4, size - 4, logLength);
    if (line.status == vexlor::TrailerStatus::Ok) {
        for (const vexlor::LineEvent &event : line.events) {
            require(event.entry >= 0 && event.entry <= logLength / 2 && event.micros >= 0);
        }
        const vexlor::TrailerSection sections[] = {vexlor::lineSection(line.events)};
        const std::vector<std::uint8_t> again = vexlor::encodeSessionTrailer(sections, logLength);
        const vexlor::LineDecode reread =
            vexlor::decodeLineTrailer(again.data(), again.size(), logLength);
        require(reread.status == vexlor::TrailerStatus::Ok && reread.events == line.events);
    } else {
        require(line.events.empty());
    }
    const vexlor::TrailerDecode decoded = vexlor::decodeStampTrailer(data + 4, size - 4, logLength);
    if (decoded.status != vexlor::TrailerStatus::Ok) {
        require(decoded.trailer == vexlor::StampTrailer{});
        return 0;
    }
    checkAccepted(decoded.trailer, logLength);
    const std::vector<std::uint8_t> again = vexlor::encodeStampTrailer(decoded.trailer, logLength);
    const vexlor::TrailerDecode reread =
        vexlor::decodeStampTrailer(again.data(), again.size(), logLength);
    require(reread.status == vexlor::TrailerStatus::Ok && reread.trailer == decoded.trailer);
    return 0;
}
