#pragma once
// FormatRow: a stretch of the capture log as one row, a received line and a transmitted line of
// equal length.
//
// Entry i is the two bytes log[2i] (direction tag) and log[2i + 1] (data byte). Tag LogIn goes to
// the received line, every other tag to the transmitted line; the other line gets blanks of the
// same width, so an entry occupies the same columns in both. Each of the n cell positions takes
// width + 1 columns (cell, separator space); with showAscii a character column of n characters
// follows ("." below 32, otherwise the byte itself, 127 to 255 included).
//
// Only entries start <= i < end are read (end: entries present, taken by the caller from a
// published log length); positions at or beyond end, and any before entry 0, are blank. The
// storage must stay valid for the call. Thread-safe: no shared state.

#include "convert/cell_format.h"

#include <cstdint>
#include <string>

namespace vexlor {

struct FormattedRow {
    std::string received;    // 8-bit characters, one per byte
    std::string transmitted; // same length as received
    std::int64_t next = 0;   // first entry that the row did not take
};

// Returns next: start + min(n, end - start) when start < end, otherwise start. n <= 0 gives two
// empty lines. Overwrites received and transmitted; allocates nothing once their capacity
// suffices, so a paint loop can reuse the same two strings for every row.
std::int64_t FormatRow(const std::uint8_t *log, std::int64_t start, std::int64_t end,
                       std::int32_t n, CellFormat format, bool showAscii, std::string &received,
                       std::string &transmitted);

FormattedRow FormatRow(const std::uint8_t *log, std::int64_t start, std::int64_t end,
                       std::int32_t n, CellFormat format, bool showAscii);

// Length of both lines: n * (width + 1), plus n with showAscii (0 for n <= 0).
std::int64_t rowLength(std::int32_t n, CellFormat format, bool showAscii);

} // namespace vexlor
