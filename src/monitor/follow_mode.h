#pragma once
// Follow mode of the log view: while it is on, the last row of the log (row Max, which holds the
// entries past the last whole row and may be empty) stays in view as the log grows. The user
// turns it off by scrolling away from the end and on again by scrolling back to where the last
// row shows; with it off the view follows only from the very end of its range, one page short of
// it, as it always did.
//
// Positions and Max are scroll positions in rows; rows per page is the number of whole rows that
// fit in the view (0 or more).

#include <cstdint>

namespace vexlor {

// The position that shows the last row at the bottom of the page, or row 0 while the log is
// shorter than a page. A view lower than one row shows the last row at its top.
double followPosition(double max, std::int32_t rowsPerPage);

// Whether a view at position shows row max, the last row.
bool showsLastRow(double position, double max, std::int32_t rowsPerPage);

} // namespace vexlor
