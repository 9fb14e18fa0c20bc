#pragma once
// Search in the capture log: find the next or previous entry where a byte pattern starts.
//
// What matches: the pattern's bytes equal the data bytes of consecutive entries. With a direction
// (received or transmitted) every entry of the match must have that direction, so no entry of the
// other direction lies inside a match; with Both the tags are not looked at and a match may
// straddle directions. A match therefore always spans exactly as many entries as the pattern has
// bytes. Case-insensitive search folds the ASCII letters A-Z and a-z only. Matches may overlap:
// "AA" matches at 0 and 1 in "AAA", and counting counts both.
//
// Threads: the functions only read the log below the view's length, which never changes, so they
// may run on any thread while capture appends. They check the cancel flag (if any) between chunks
// of a few megabytes and return Cancelled soon after it is set. A match must end within the view:
// to go on over a grown log, search the new view again from entries() - (pattern size - 1) of the
// old one.
//
// Wrap-around is the caller's choice (searchLog): next searches from the entry after the current
// match to the end, then from the start up to and including the current match; previous searches
// from the entry before the current match down to the start, then from the end down to the
// current match. When the current match is the only one, it is found again, flagged wrapped.

#include "capture/capture_log.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vexlor {

enum class SearchDirection { Both, Received, Transmitted };

struct SearchPattern {
    std::vector<std::uint8_t> bytes; // empty: matches nowhere
    SearchDirection direction = SearchDirection::Both;
    bool ignoreCase = false;
};

enum class PatternSyntax {
    Hex,  // the send line's hex rules: tokens split at single spaces, each HexToInt & 255
    Text, // the characters as typed, one byte each, nothing trimmed
};

// The pattern bytes that text stands for; empty when it stands for none (blank hex text).
std::vector<std::uint8_t> parseSearchPattern(std::string_view text, PatternSyntax syntax);

enum class SearchStatus { Found, NotFound, Cancelled };

struct SearchResult {
    SearchStatus status = SearchStatus::NotFound;
    std::int32_t entry = -1; // the match's first entry when Found
    bool wrapped = false;    // found only after wrapping around (searchLog)
};

// The first match starting at an entry in [from, to), to clipped to the view's entries.
SearchResult findForward(LogView log, const SearchPattern &pattern, std::int32_t from,
                         std::int32_t to, const std::atomic<bool> *cancel = nullptr);

// The last match starting at an entry in [from, to), to clipped to the view's entries.
SearchResult findBackward(LogView log, const SearchPattern &pattern, std::int32_t from,
                          std::int32_t to, const std::atomic<bool> *cancel = nullptr);

enum class SearchStep { Next, Previous };

// One step of the find bar from the current match (or -1 for none: Next starts at the first
// entry, Previous at the last), wrapping around once as described above.
SearchResult searchLog(LogView log, const SearchPattern &pattern, std::int32_t current,
                       SearchStep step, const std::atomic<bool> *cancel = nullptr);

struct MatchCount {
    std::int64_t count = 0;
    bool complete = true; // false when cancelled: count is then a lower bound
};

// The matches starting at an entry in [from, to), overlapping ones included. A match's ordinal
// ("match k of n") is countMatches(log, pattern, 0, match) + 1.
MatchCount countMatches(LogView log, const SearchPattern &pattern, std::int32_t from,
                        std::int32_t to, const std::atomic<bool> *cancel = nullptr);

} // namespace vexlor
