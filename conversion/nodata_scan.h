// Finding the cells that hold data: a cell holds data when its value is
// greater than nodata (so NaN never does). Short runs of nodata, as in
// dense grids, are passed cell by cell, long ones 64 cells at a time.
#pragma once

#include <algorithm>
#include <cstddef>

namespace kovelmar {

// Cells tested at once for data when a run of nodata is long: a group.
inline constexpr std::size_t GROUP_CELLS = 64;
// Cells tested one by one before the groups: the short runs of dense grids.
inline constexpr std::size_t SHORT_RUN_CELLS = 4;

// Whether any of the GROUP_CELLS cells from `cells` on holds data.
bool group_has_data(const float* cells, float nodata);

// The first cell from `i` on (before `end`) whose value is greater than
// nodata, or `end`.
inline std::size_t next_cell_with_data(const float* cells, std::size_t i, std::size_t end,
                                       float nodata) {
    for (const std::size_t short_run = std::min(end, i + SHORT_RUN_CELLS); i < short_run; ++i) {
        if (cells[i] > nodata) {
            return i;
        }
    }
    while (i + GROUP_CELLS <= end && !group_has_data(cells + i, nodata)) {
        i += GROUP_CELLS;
    }
    while (i < end && !(cells[i] > nodata)) {
        ++i;
    }
    return i;
}

}  // namespace kovelmar
