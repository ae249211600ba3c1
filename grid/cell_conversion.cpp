#include "grid/numeric_rules.h"

#include "grid/cell_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>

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

// x depends on the column alone, so the text of the first columns' x is
// kept for the whole run (24 bytes a column); the x of the columns beyond is
// converted straight into each line.
constexpr std::int32_t CACHED_COLUMNS = 8192;

// Cells tested at once for data when a run of nodata is long.
constexpr std::size_t BLOCK = 64;

// Whether any of the BLOCK cells from `cells` on holds data. Masks rather
// than bools, and a function of its own, are what lets the compilers turn
// the loop into packed compares (GCC does not once it is inlined into the
// cell loop); one call per 64 cells costs little.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#elif defined(_MSC_VER)
__declspec(noinline)
#endif
bool block_has_data(const float* cells, float nodata) {
    std::uint32_t any = 0;
    for (std::size_t k = 0; k < BLOCK; ++k) {
        any |= cells[k] > nodata ? ~std::uint32_t{0} : 0;
    }
    return any != 0;
}

// The first cell from `i` on (before `end`) whose value is greater than
// nodata, or `end`. Short runs of nodata, as in dense grids, are passed
// cell by cell, longer ones a block at a time. NaN never compares greater,
// so it is skipped like nodata.
std::size_t next_cell_with_data(const float* cells, std::size_t i, std::size_t end,
                                float nodata) {
    for (const std::size_t short_run = std::min(end, i + 4); i < short_run; ++i) {
        if (cells[i] > nodata) {
            return i;
        }
    }
    while (i + BLOCK <= end && !block_has_data(cells + i, nodata)) {
        i += BLOCK;
    }
    while (i < end && !(cells[i] > nodata)) {
        ++i;
    }
    return i;
}

struct free_deleter {
    void operator()(void* memory) const { std::free(memory); }
};

class x_texts {
public:
    // calloc: the system zero-fills the pages on first use, so a narrow
    // grid touches only the slots of its columns. Should the memory not be
    // had, every x is formatted where it is used.
    explicit x_texts(const grid_header& header)
        : header_(header),
          cached_(static_cast<coordinate_text*>(std::calloc(CACHED_COLUMNS, sizeof(coordinate_text)))),
          cached_columns_(cached_ ? CACHED_COLUMNS : 0) {}

    // The kept text of the column's x, or nullptr beyond the kept columns.
    const coordinate_text* kept(std::int32_t column) {
        if (column > cached_columns_) {
            return nullptr;
        }
        coordinate_text& slot = cached_.get()[column - 1];
        if (slot.text[sizeof slot.text - 1] == 0) {
            slot = make_coordinate_text(x(column));
        }
        return &slot;
    }

    double x(std::int32_t column) const { return cell_centre_x(column, header_.cs, header_.xll); }

private:
    const grid_header& header_;
    std::unique_ptr<coordinate_text, free_deleter> cached_;  // length 0: not formatted yet
    std::int32_t cached_columns_;
};

conversion_result convert_rows(grid_reader& in, xyz_writer& out, const grid_header& header,
                               progress_observer& progress) {
    conversion_result result;
    if (header.row_count < 1) {
        return result;
    }
    if (header.column_count < 1) {
        progress.rows_done(header.row_count);  // rows without cells: nothing to read
        return result;
    }
    x_texts x(header);
    const float nodata = header.nodata;
    xyz_writer::line_cursor lines = out.lines();
    // A count is at most 2147483520 (the largest float below 2^31), so the
    // counters cannot overflow.
    for (std::int32_t row = 1; row <= header.row_count; ++row) {
        const coordinate_text y =
            make_coordinate_text(cell_centre_y(row, header.row_count, header.cs, header.yll));
        std::int32_t column = 1;
        while (column <= header.column_count) {
            const float* cells;
            std::size_t count;
            const read_result read = in.available(cells, count);
            if (read != read_result::ok) {
                result.status = read == read_result::ended ? conversion_status::input_ended
                                                           : conversion_status::input_failed;
                out.sync(lines);
                return result;
            }
            count = std::min(count, static_cast<std::size_t>(header.column_count - column) + 1);
            for (std::size_t i = 0; i < count;) {
                if (cells[i] > nodata) {
                    if (lines.next > lines.limit && !out.sync(lines)) {
                        result.status = conversion_status::output_failed;
                        result.cells_read += static_cast<std::int64_t>(i);
                        return result;
                    }
                    const std::int32_t cell_column = column + static_cast<std::int32_t>(i);
                    const coordinate_text* x_text = x.kept(cell_column);
                    lines.next = x_text != nullptr
                                     ? out.put_data_line(lines.next, *x_text, y, cells[i])
                                     : out.put_data_line(lines.next, x.x(cell_column), y, cells[i]);
                    ++i;
                } else {
                    i = next_cell_with_data(cells, i + 1, count, nodata);
                }
            }
            in.take(count);
            result.cells_read += static_cast<std::int64_t>(count);
            column += static_cast<std::int32_t>(count);
        }
        progress.rows_done(1);
    }
    out.sync(lines);
    return result;
}

}  // namespace

conversion_result convert_cells(grid_reader& in, xyz_writer& out, const grid_header& header,
                                progress_observer& progress) {
    conversion_result result = convert_rows(in, out, header, progress);
    // The lines before an early end stay: they are handed to the stream too.
    if (!out.flush()) {
        result.status = conversion_status::output_failed;
    }
    return result;
}

}  // namespace kovelmar
