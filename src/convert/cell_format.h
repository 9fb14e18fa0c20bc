#pragma once
// The cell format of the display format. The numbers are those stored in the session file.

#include <cstdint>

namespace vexlor {

enum class CellFormat : std::int32_t { Hex = 1, Dec = 2, Bin = 3 };

// Characters of one cell without its separator space: 2, 3 or 8. Any value other than Hex and
// Dec counts as Bin, as the display-format buttons do.
constexpr std::int32_t cellWidth(CellFormat format) {
    return format == CellFormat::Hex ? 2 : format == CellFormat::Dec ? 3 : 8;
}

} // namespace vexlor
