// The centre of a cell, the x and y of its data line. The order of the
// steps fixes the printed digits: the cell number times the cell size and
// the sum with the corner are single precision, the half cell is added in
// double precision.
#pragma once

#include "portable/numeric_rules.h"

#include <cstdint>

namespace kovelmar {

// The x of the cell centres in one grid, with the half cell worked out once
// (the cell loop computes one a line).
struct column_centres {
    float cs;
    float xll;
    double half_cell;

    column_centres(float cell_size, float x_corner)
        : cs(cell_size), xll(x_corner), half_cell(static_cast<double>(cell_size) * 0.5) {}

    // Columns count from 1 at the left.
    double operator()(std::int32_t column) const {
        const float corner = static_cast<float>(column) * cs + xll;
        return static_cast<double>(corner) - half_cell;
    }
};

inline double cell_centre_x(std::int32_t column, float cs, float xll) {
    return column_centres(cs, xll)(column);
}

// Rows count from 1 at the top, so the first row has the largest y.
inline double cell_centre_y(std::int32_t row, std::int32_t row_count, float cs, float yll) {
    const float corner = static_cast<float>(row_count - row) * cs + yll;
    return static_cast<double>(corner) + static_cast<double>(cs) * 0.5;
}

}  // namespace kovelmar
