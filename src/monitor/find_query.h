#pragma once
// What the find bar's fields ask for, read into a search pattern, and the texts the bar shows
// about a search. Plain functions on values, so the rules can be tested without the bar.
//
// Hex text follows the send line's hex rules (tokens split at single spaces, two adjacent spaces
// give the byte 0, each token is HexToInt & 255, so "D A" is 0D 0A and "1234" is 34), with one
// difference: a token holding a character that is no hexadecimal digit is refused instead of
// being read as the accidental value the send line would give it, since a search for a byte the
// user did not mean can only mislead. Text is searched as typed, one byte per character; a
// character without an 8-bit code cannot occur in the log and is refused.

#include "capture/log_search.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vexlor {

struct FindQuery {
    QString text;
    PatternSyntax syntax = PatternSyntax::Hex;
    bool ignoreCase = false; // Text only: hex bytes are always compared exactly
    SearchDirection direction = SearchDirection::Both;
    // The decoder's bad frames instead of bytes: the other fields do not count.
    bool badFrames = false;
    // Line event mode: the events of the capture instead of bytes, of one line or condition
    // (a LineSignal's number) or of any (-1); the direction picks the port (received: the
    // monitored port's, transmitted: the thru port's).
    bool lineEvent = false;
    int eventSignal = -1;
    bool operator==(const FindQuery &) const = default;
};

struct FindPattern {
    SearchPattern pattern; // bytes empty when error is set
    QString error;         // empty: the pattern can be searched for
};

// Reads query into a pattern, or says what is wrong with it.
FindPattern readFindQuery(const FindQuery &query);

// The bytes as the hex cells show them: two upper-case digits joined by single spaces.
QString hexBytesText(const std::vector<std::uint8_t> &bytes);

// What the bar says after a search. ordinal and total are the match's place among all matches
// ("Match 3 of 17"), 0 and -1 when they were not counted.
QString foundText(std::int64_t ordinal, std::int64_t total, bool wrapped);
QString notFoundText(const FindQuery &query, const SearchPattern &pattern);

} // namespace vexlor
