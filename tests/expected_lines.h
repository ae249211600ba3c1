// The data lines a conversion must give, made the plain way: each cell in
// file order, its centre from the cell-centre functions, the line from the
// format's printf template. For the tests and the conversion fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/cell_centre.h"
#include "grid/grid_reader.h"
#include "printf_reference.h"
#include "xyz/line_format.h"

namespace kovelmar_test {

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
        const auto row = static_cast<std::int32_t>(index / header.column_count + 1);
        const auto column = static_cast<std::int32_t>(index % header.column_count + 1);
        lines += printf_text(coordinate.c_str(),
                             kovelmar::cell_centre_x(column, header.cs, header.xll)) +
                 "\t" +
                 printf_text(coordinate.c_str(), kovelmar::cell_centre_y(row, header.row_count,
                                                                         header.cs, header.yll)) +
                 "\t" + printf_text(value.c_str(), static_cast<double>(cells[i])) + "\n";
    }
    return lines;
}

}  // namespace kovelmar_test
