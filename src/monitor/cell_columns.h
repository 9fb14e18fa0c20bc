#pragma once
// CellColumns: where the cells and characters of one log row stand, in character columns.
//
// A row of n cell positions is FormatRow's layout: position p's cell starts at column
// p * (width + 1) and is followed by its separator space, then, with the character column, the
// n characters, position p's at column cellsLength() + p. View > Group by 8 widens the space
// after every eighth cell by one column, so that cells 8 to 15 of a row start one column to the
// right, cells 16 to 23 two, and so on; the character column moves right by the row's gaps and
// keeps no gaps of its own (it reads as text). The gap is a whole column so that every cell
// stays on the view's character grid: the painter still copies one tile per character, and a
// page costs what it cost without the gaps.
//
// The same geometry serves the painter (where to put a row's characters, which columns a mark
// covers), the layout (how many cells fit a line) and hit-testing (which entry a column shows),
// so that the three cannot disagree.

#include "convert/cell_format.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vexlor {

struct CellColumns {
    static constexpr std::int32_t kGroupCells = 8;

    std::int32_t width = 2; // characters of one cell (cellWidth of the format)
    std::int32_t cells = 1; // positions in the row
    bool showAscii = true;  // the character column follows the cells
    bool grouped = false;   // a one-column gap after every kGroupCells cells

    CellColumns(CellFormat format, std::int32_t n, bool ascii, bool groups)
        : width(cellWidth(format))
        , cells(n)
        , showAscii(ascii)
        , grouped(groups) {}

    // Gap columns before position p's cell (p < cells).
    std::int64_t gapsBefore(std::int64_t p) const { return grouped ? p / kGroupCells : 0; }
    // Gap columns of the whole row: none after its last cell.
    std::int64_t rowGaps() const { return cells > 0 ? gapsBefore(cells - 1) : 0; }
    // First column of position p's cell.
    std::int64_t cellStart(std::int64_t p) const { return p * (width + 1) + gapsBefore(p); }
    // Columns of the cells with their separators and gaps.
    std::int64_t cellsLength() const { return std::int64_t{cells} * (width + 1) + rowGaps(); }
    // Column of position p's character (with showAscii).
    std::int64_t charColumn(std::int64_t p) const { return cellsLength() + p; }
    // Columns of the whole row.
    std::int64_t length() const { return cellsLength() + (showAscii ? cells : 0); }

    // The position whose cell, separator or gap, or character, column shows; none past the
    // row. Column 0 is the first cell's first character.
    std::optional<std::int64_t> positionAt(std::int64_t column) const;

    // FormatRow's line of this row (cells * (width + 1) columns, then the characters), spread
    // into this layout in place: a no-op without groups.
    void spread(std::string &line) const;

    // The most cells of format that fit in columns characters (at least 1).
    static std::int32_t cellsThatFit(std::int64_t columns, CellFormat format, bool showAscii,
                                     bool grouped);
};

} // namespace vexlor
