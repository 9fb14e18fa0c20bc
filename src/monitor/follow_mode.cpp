#include "monitor/follow_mode.h"

#include <algorithm>
#include <cmath>

namespace vexlor {

namespace {
// A view lower than one row still shows the row at its top, partly.
double visibleRows(std::int32_t rowsPerPage) {
    return static_cast<double>(std::max<std::int32_t>(1, rowsPerPage));
}
} // namespace

double followPosition(double max, std::int32_t rowsPerPage) {
    return std::max(0.0, max - visibleRows(rowsPerPage) + 1.0);
}

bool showsLastRow(double position, double max, std::int32_t rowsPerPage) {
    // The rows shown are trunc(position) up to trunc(position) + rows - 1.
    return std::trunc(position) + visibleRows(rowsPerPage) > max;
}

} // namespace vexlor
