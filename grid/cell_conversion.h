// Converting the cells: every cell above nodata becomes one x-y-z line at
// the centre of the cell; progress is reported row by row.
#pragma once

#include <cstdint>

#include "grid/grid_reader.h"
#include "grid/progress.h"
#include "grid/xyz_writer.h"

namespace kovelmar {

// Centre of a cell; columns count from 1 at the left, rows from 1 at the
// top. The product and the corner sum are single precision, the half cell
// is added in double precision: this order fixes the printed digits.
double cell_centre_x(std::int32_t column, float cs, float xll);
double cell_centre_y(std::int32_t row, std::int32_t row_count, float cs, float yll);

enum class conversion_status {
    complete,
    input_ended,    // the input held fewer cells than the header promises
    input_failed,   // a read error on the input stream
    output_failed,  // a write error on the output stream
};

struct conversion_result {
    conversion_status status = conversion_status::complete;
    std::int64_t cells_read = 0;
};

// Reads the cells from `in` (standing right after the header, which set
// how many the reader reads); writes a line to `out` for each cell whose value
// is greater than nodata, tells `progress` of each finished row, and hands
// everything written to the stream at the end. Stops at the first
// incomplete record or failed write; the lines written before it stay in
// the output.
conversion_result convert_cells(grid_reader& in, xyz_writer& out, const grid_header& header,
                                progress_observer& progress);

}  // namespace kovelmar
