#include "grid/cell_conversion.h"

namespace kovelmar {

double cell_centre_x(std::int32_t column, float cs, float xll) {
    const float corner = static_cast<float>(column) * cs + xll;
    return static_cast<double>(corner) - static_cast<double>(cs) * 0.5;
}

double cell_centre_y(std::int32_t row, std::int32_t row_count, float cs, float yll) {
    const float corner = static_cast<float>(row_count - row) * cs + yll;
    return static_cast<double>(corner) + static_cast<double>(cs) * 0.5;
}

namespace {

conversion_result convert_rows(std::FILE* in, xyz_writer& writer, const grid_header& header,
                               std::FILE* console) {
    conversion_result result;
    // A count is at most 2147483520 (the largest float below 2^31), so the
    // counters cannot overflow.
    for (std::int32_t row = 1; row <= header.row_count; ++row) {
        const double y = cell_centre_y(row, header.row_count, header.cs, header.yll);
        for (std::int32_t column = 1; column <= header.column_count; ++column) {
            float value;
            const read_result read = read_cell_value(in, value);
            if (read != read_result::ok) {
                result.status = read == read_result::ended ? conversion_status::input_ended
                                                           : conversion_status::input_failed;
                return result;
            }
            ++result.cells_read;
            // NaN compares false, so it is never written.
            if (value > header.nodata) {
                const double x = cell_centre_x(column, header.cs, header.xll);
                if (!writer.write_data_line(column, x, y, value)) {
                    result.status = conversion_status::output_failed;
                    return result;
                }
            }
        }
        std::fputc('.', console);
        std::fflush(console);
    }
    return result;
}

}  // namespace

conversion_result convert_cells(std::FILE* in, std::FILE* out, const grid_header& header,
                                const line_format& format, std::FILE* console) {
    xyz_writer writer(out, format);
    conversion_result result = convert_rows(in, writer, header, console);
    // The lines before an early end stay: they are handed to the stream too.
    if (!writer.flush()) {
        result.status = conversion_status::output_failed;
    }
    return result;
}

}  // namespace kovelmar
