// The data lines a conversion must give, made the plain way: each cell in
// file order, its centre worked out here step by step, the line from the
// format's printf template. For the tests and the conversion fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/grid_reader.h"
#include "printf_reference.h"
#include "xyz/line_format.h"

namespace kovelmar_test {

// The centre of a cell along one axis, from the far edge of the cell:
// `cells` cell sizes from the grid's corner, in single precision (the
// product rounded to a float, then the sum), less or plus half a cell in
// double precision. Each step is its own statement and is rounded to its
// type, so that no step is fused with the next or kept wider.
inline double expected_centre(std::int64_t cells, float cs, float corner, bool less_half) {
    const float count = static_cast<float>(cells);
    const float span = static_cast<float>(count * cs);
    const float edge = static_cast<float>(span + corner);
    const double half = static_cast<double>(cs) / 2.0;
    return less_half ? static_cast<double>(edge) - half : static_cast<double>(edge) + half;
}

// x counts columns from 1 at the left and takes the cell's right edge; y
// counts rows from 1 at the top and takes the lower edge of the cell.
inline double expected_centre_x(std::int64_t column, float cs, float xll) {
    return expected_centre(column, cs, xll, true);
}
inline double expected_centre_y(std::int64_t row, std::int64_t row_count, float cs, float yll) {
    return expected_centre(row_count - row, cs, yll, false);
}

// The lines of the first `cells.size()` cells of a grid with `header`
// (whose integer counts are set) in `format`, with x and y in
// `coordinates`: one for each cell above nodata, each number as printf
// writes it (printf_text), LF line ends.
inline std::string expected_lines(const kovelmar::grid_header& header,
                                  const std::vector<float>& cells,
                                  const kovelmar::line_format& format,
                                  kovelmar::coordinate_format coordinates = {}) {
    const std::string value = value_conversion(format);
    const std::string coordinate = coordinate_conversion(coordinates);
    std::string lines;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!(cells[i] > header.nodata)) {
            continue;
        }
        const auto index = static_cast<std::int64_t>(i);
        const std::int64_t row = index / header.column_count + 1;
        const std::int64_t column = index % header.column_count + 1;
        lines += printf_text(coordinate.c_str(),
                             expected_centre_x(column, header.cs, header.xll)) +
                 "\t" +
                 printf_text(coordinate.c_str(), expected_centre_y(row, header.row_count,
                                                                   header.cs, header.yll)) +
                 "\t" + printf_text(value.c_str(), static_cast<double>(cells[i])) + "\n";
    }
    return lines;
}

}  // namespace kovelmar_test
