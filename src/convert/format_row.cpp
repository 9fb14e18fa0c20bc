#include "convert/format_row.h"

#include "capture/log_limits.h"

#include <array>
#include <cstring>

namespace vexlor {
namespace {

// Cell text of every byte value, made once at compile time so that a row costs one fixed-size
// copy per entry: no formatting call and no allocation per cell.
using CellTable = std::array<std::array<char, 8>, 256>;

constexpr CellTable makeHexTable() {
    constexpr char digits[] = "0123456789ABCDEF";
    CellTable table{};
    for (int b = 0; b < 256; ++b) {
        table[b][0] = digits[b >> 4];
        table[b][1] = digits[b & 15];
    }
    return table;
}

constexpr CellTable makeDecTable() {
    // Three digits with leading zeros, as "%.03d" gives them for 0 to 255.
    CellTable table{};
    for (int b = 0; b < 256; ++b) {
        table[b][0] = static_cast<char>('0' + b / 100);
        table[b][1] = static_cast<char>('0' + b / 10 % 10);
        table[b][2] = static_cast<char>('0' + b % 10);
    }
    return table;
}

constexpr CellTable makeBinTable() {
    // Eight binary digits, most significant first: the last eight characters of "00000000"
    // followed by IntToBin of the byte.
    CellTable table{};
    for (int b = 0; b < 256; ++b) {
        for (int bit = 0; bit < 8; ++bit) {
            table[b][bit] = (b >> (7 - bit)) & 1 ? '1' : '0';
        }
    }
    return table;
}

constexpr CellTable kHexCells = makeHexTable();
constexpr CellTable kDecCells = makeDecTable();
constexpr CellTable kBinCells = makeBinTable();

// Writes the cells (and characters) of positions [kBegin, kEnd) into lines already filled with
// blanks. Width is a template argument so that the copy of a cell is a fixed-size store.
template<std::size_t Width>
void placeEntries(const std::uint8_t *entry, std::int64_t kBegin, std::int64_t kEnd,
                  const CellTable &cells, char *received, char *transmitted, char *receivedChars,
                  char *transmittedChars) {
    constexpr std::size_t step = Width + 1;
    for (std::int64_t k = kBegin; k < kEnd; ++k, entry += 2) {
        const bool in = entry[0] == LogIn;
        char *line = in ? received : transmitted;
        const std::uint8_t byte = entry[1];
        std::memcpy(line + static_cast<std::size_t>(k) * step, cells[byte].data(), Width);
        char *chars = in ? receivedChars : transmittedChars;
        if (chars != nullptr) {
            chars[k] = byte < 32 ? '.' : static_cast<char>(byte);
        }
    }
}

} // namespace

std::int64_t rowLength(std::int32_t n, CellFormat format, bool showAscii) {
    if (n <= 0) {
        return 0;
    }
    return std::int64_t{n} * (cellWidth(format) + 1 + (showAscii ? 1 : 0));
}

std::int64_t FormatRow(const std::uint8_t *log, std::int64_t start, std::int64_t end,
                       std::int32_t n, CellFormat format, bool showAscii, std::string &received,
                       std::string &transmitted) {
    const auto length = static_cast<std::size_t>(rowLength(n, format, showAscii));
    // assign() keeps the capacity, so reused strings are not reallocated.
    received.assign(length, ' ');
    transmitted.assign(length, ' ');
    if (n <= 0) {
        return start;
    }

    // Positions k in [0, kEnd) hold entries start + k below end; the difference is taken
    // unsigned so that no pair of 64-bit arguments can overflow it.
    std::int64_t kEnd = 0;
    std::int64_t next = start;
    if (start < end) {
        const std::uint64_t present =
            static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
        kEnd = present < static_cast<std::uint64_t>(n) ? static_cast<std::int64_t>(present) : n;
        next = start + kEnd;
    }
    // Entries before entry 0 do not exist: such positions stay blank and nothing below the log
    // is read.
    std::int64_t kBegin = 0;
    if (start < 0) {
        kBegin = start < -std::int64_t{n} ? std::int64_t{n} : -start;
    }
    if (kBegin >= kEnd) {
        return next;
    }

    const std::size_t cellsLength = static_cast<std::size_t>(n) * (cellWidth(format) + 1);
    char *rx = received.data();
    char *tx = transmitted.data();
    char *rxChars = showAscii ? rx + cellsLength : nullptr;
    char *txChars = showAscii ? tx + cellsLength : nullptr;
    const std::uint8_t *entry = log + 2 * (start + kBegin);
    switch (format) {
    case CellFormat::Hex:
        placeEntries<2>(entry, kBegin, kEnd, kHexCells, rx, tx, rxChars, txChars);
        break;
    case CellFormat::Dec:
        placeEntries<3>(entry, kBegin, kEnd, kDecCells, rx, tx, rxChars, txChars);
        break;
    default:
        placeEntries<8>(entry, kBegin, kEnd, kBinCells, rx, tx, rxChars, txChars);
        break;
    }
    return next;
}

FormattedRow FormatRow(const std::uint8_t *log, std::int64_t start, std::int64_t end,
                       std::int32_t n, CellFormat format, bool showAscii) {
    FormattedRow row;
    row.next = FormatRow(log, start, end, n, format, showAscii, row.received, row.transmitted);
    return row;
}

} // namespace vexlor
