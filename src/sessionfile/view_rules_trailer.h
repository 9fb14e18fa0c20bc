#pragma once
// How the log is looked at, kept in a session file beside it: the framing rule and the decoder,
// two sections of the trailer (session_trailer.h). A file without them is viewed as before (rows
// of a fixed size, no decoder), and a reader that predates them passes over them.
//
// Both are stored as the user writes them, so that the words mean the same to every version
// that reads them and a later rule or decoder costs an older reader only a notice:
//   framing rule section: the rule's text ("modbus", "delim=0D0A"), 1 to 256 bytes;
//   decoder section:      the decoder's name, then for a user-defined frame format a line feed
//                         and the format's line (user_frame.h), so the session carries the
//                         format to a machine that has not saved it; 1 to 4096 bytes.
// Text here is UTF-8 without control characters (the one line feed of the decoder section
// aside); a body that is empty, longer, or holds other bytes is left out as BadViewText.
// Whether the words name a rule or a decoder this version knows is for the caller to judge
// (session_view_rules.h): this layer only keeps text.

#include "sessionfile/session_trailer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexlor {

inline constexpr std::size_t kMaxStoredFrameRule = 256;
inline constexpr std::size_t kMaxStoredDecoder = 4096;

struct StoredViewRules {
    std::string frameRule;     // empty: none stored
    std::string decoder;       // empty: none stored
    std::string decoderFormat; // a user-defined format's line; empty for a built-in decoder
    bool operator==(const StoredViewRules &) const = default;
};

// The sections for rules (none for what is empty), to add to a save's trailer.
void appendViewRuleSections(const StoredViewRules &rules, std::vector<TrailerSection> &sections);

// Reads the framing rule section into rules.frameRule.
class FrameRuleSectionReader final : public TrailerSectionReader {
public:
    explicit FrameRuleSectionReader(StoredViewRules &rules)
        : rules_(rules) {}
    SectionTag tag() const override { return SectionTag::FrameRule; }
    TrailerStatus read(TrailerCursor &body, std::int32_t logLength, bool take) override;

private:
    StoredViewRules &rules_;
};

// Reads the decoder section into rules.decoder and rules.decoderFormat.
class DecoderSectionReader final : public TrailerSectionReader {
public:
    explicit DecoderSectionReader(StoredViewRules &rules)
        : rules_(rules) {}
    SectionTag tag() const override { return SectionTag::DecoderUsed; }
    TrailerStatus read(TrailerCursor &body, std::int32_t logLength, bool take) override;

private:
    StoredViewRules &rules_;
};

struct ViewRulesRead {
    StoredViewRules rules;
    // Each section's fate: Ok, Absent (not stored, or no trailer), or why it was left out (the
    // whole trailer's status when that failed).
    TrailerStatus frameRule = TrailerStatus::Absent;
    TrailerStatus decoder = TrailerStatus::Absent;
};

// The view rules in a trailer: the bytes that follow a log of logLength bytes.
ViewRulesRead readViewRulesTrailer(TrailerBytes &bytes, std::int32_t logLength);

// The same for the session file at path whose header states logLength.
ViewRulesRead readViewRulesTrailer(const std::string &path, std::int32_t logLength);

} // namespace vexlor
