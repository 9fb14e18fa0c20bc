/*
 * Stores the framing rule and the decoder as two text sections and reads them back. The decoder's
 * name and format share one body, split by a line feed, so the reader allows a single line feed
 * there and none in the framing rule. Both readers fill the same StoredViewRules, while their
 * statuses are reported separately.
 */
#include "sessionfile/view_rules_trailer.h"

#include "sessionfile/session_header.h"
#include "sessionfile/trailer_text.h"

namespace vexlor {
namespace {

// Bytes from 0x80 up pass, so UTF-8 text is accepted.
bool controlByte(std::uint8_t byte) {
    return byte < 0x20 || byte == 0x7F;
}

// Text of 1 to largest bytes, control characters refused but for up to lineFeeds line feeds
// after the first byte (a decoder's name comes before its format). With take, the text goes to
// out.
TrailerStatus readText(TrailerCursor &body, std::size_t largest, int lineFeeds, bool take,
                       std::string &out) {
    // The count is captured by reference so that it carries over from byte to byte; each call of
    // readText starts with a fresh one. A line feed beyond the allowance falls through to the
    // control byte test and is refused.
    const auto allowed = [&lineFeeds](std::uint8_t byte, std::uint64_t index) {
        if (byte == '\n' && lineFeeds > 0 && index > 0) {
            --lineFeeds;
            return true;
        }
        return !controlByte(byte);
    };
    return readTrailerText(body, largest, allowed, TrailerStatus::BadViewText, take, out);
}

} // namespace

void appendViewRuleSections(const StoredViewRules &rules, std::vector<TrailerSection> &sections) {
    if (!rules.frameRule.empty()) {
        sections.push_back(textSection(SectionTag::FrameRule, rules.frameRule));
    }
    // A format without a decoder name is not written.
    if (!rules.decoder.empty()) {
        sections.push_back(
            textSection(SectionTag::DecoderUsed, rules.decoderFormat.empty()
                                                     ? rules.decoder
                                                     : rules.decoder + '\n' + rules.decoderFormat));
    }
}

TrailerStatus FrameRuleSectionReader::read(TrailerCursor &body, std::int32_t, bool take) {
    return readText(body, kMaxStoredFrameRule, 0, take, rules_.frameRule);
}

TrailerStatus DecoderSectionReader::read(TrailerCursor &body, std::int32_t, bool take) {
    std::string text;
    const TrailerStatus checked = readText(body, kMaxStoredDecoder, 1, take, text);
    if (checked != TrailerStatus::Ok || !take) {
        return checked;
    }
    // "abc\nxy" gives decoder "abc" and format "xy". Without a line feed, substr up to npos takes
    // the whole text as the name.
    const std::size_t feed = text.find('\n');
    rules_.decoder = text.substr(0, feed);
    rules_.decoderFormat = feed == std::string::npos ? std::string() : text.substr(feed + 1);
    return TrailerStatus::Ok;
}

ViewRulesRead readViewRulesTrailer(TrailerBytes &bytes, std::int32_t logLength) {
    ViewRulesRead result;
    FrameRuleSectionReader frameReader(result.rules);
    DecoderSectionReader decoderReader(result.rules);
    TrailerSectionReader *const readers[] = {&frameReader, &decoderReader};
    const TrailerStatus status = readSessionTrailer(bytes, logLength, readers);
    // A trailer that fails as a whole gives both parts the same status.
    if (status != TrailerStatus::Ok) {
        result.frameRule = result.decoder = status;
        return result;
    }
    result.frameRule = frameReader.status;
    result.decoder = decoderReader.status;
    return result;
}

ViewRulesRead readViewRulesTrailer(const std::string &path, std::int32_t logLength) {
    FileTrailerBytes bytes(path, kSessionHeaderSize + static_cast<std::uint64_t>(logLength));
    return readViewRulesTrailer(bytes, logLength);
}

} // namespace vexlor
