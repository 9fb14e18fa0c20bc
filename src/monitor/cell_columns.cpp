#include "monitor/cell_columns.h"

#include <algorithm>
#include <cstring>

namespace vexlor {

std::optional<std::int64_t> CellColumns::positionAt(std::int64_t column) const {
    if (column < 0 || cells <= 0) {
        return std::nullopt;
    }
    const std::int64_t step = width + 1;
    if (column < cellsLength()) {
        if (!grouped) {
            return column / step;
        }
        // A group is kGroupCells cells and one gap column, which belongs to its last cell.
        const std::int64_t groupColumns = kGroupCells * step + 1;
        const std::int64_t group = column / groupColumns;
        const std::int64_t within =
            std::min<std::int64_t>(column % groupColumns / step, kGroupCells - 1);
        return std::min<std::int64_t>(group * kGroupCells + within, cells - 1);
    }
    if (showAscii && column < length()) {
        return column - cellsLength();
    }
    return std::nullopt;
}

void CellColumns::spread(std::string &line) const {
    const std::int64_t gaps = rowGaps();
    if (gaps == 0) {
        return;
    }
    const std::int64_t step = width + 1;
    const std::int64_t plain = std::int64_t{cells} * step; // FormatRow's cell columns
    const auto oldLength = static_cast<std::int64_t>(line.size());
    line.resize(static_cast<std::size_t>(oldLength + gaps), ' ');
    char *text = line.data();
    // From the end, so that nothing is overwritten before it has moved: the characters by all
    // the gaps, then each group of cells by the gaps before it, a blank into each gap.
    std::memmove(text + plain + gaps, text + plain, static_cast<std::size_t>(oldLength - plain));
    for (std::int64_t group = (cells - 1) / kGroupCells; group > 0; --group) {
        const std::int64_t first = group * kGroupCells;
        const std::int64_t last = std::min<std::int64_t>(first + kGroupCells, cells);
        std::memmove(text + first * step + group, text + first * step,
                     static_cast<std::size_t>((last - first) * step));
        text[first * step + group - 1] = ' ';
    }
}

std::int32_t CellColumns::cellsThatFit(std::int64_t columns, CellFormat format, bool showAscii,
                                       bool grouped) {
    const std::int64_t perCell = cellWidth(format) + 1 + (showAscii ? 1 : 0);
    auto n = static_cast<std::int32_t>(std::clamp<std::int64_t>(columns / perCell, 1, INT32_MAX));
    // The gaps take at most one column in eight cells: step back until the row fits.
    while (n > 1 && CellColumns(format, n, showAscii, grouped).length() > columns) {
        --n;
    }
    return n;
}

} // namespace vexlor
