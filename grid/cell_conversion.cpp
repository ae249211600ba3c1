#include "grid/numeric_rules.h"

#include "grid/cell_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace kovelmar {

namespace {

// The x of the cell centres in one grid, with the half cell worked out once.
struct column_centres {
    float cs;
    float xll;
    double half_cell;

    column_centres(float cell_size, float x_corner)
        : cs(cell_size), xll(x_corner), half_cell(static_cast<double>(cell_size) * 0.5) {}

    double operator()(std::int32_t column) const {
        const float corner = static_cast<float>(column) * cs + xll;
        return static_cast<double>(corner) - half_cell;
    }
};

}  // namespace

double cell_centre_x(std::int32_t column, float cs, float xll) {
    return column_centres(cs, xll)(column);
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

// The text of the x of the first CACHED_COLUMNS columns, formatted when the
// conversion starts: one allocation for the whole run. All its pages are
// touched from the start, so the memory a run takes does not depend on the
// width of the grid. Should the memory not be had, every x is formatted
// where it is used.
class x_texts {
public:
    explicit x_texts(const grid_header& header)
        : header_(header),
          slots_(static_cast<coordinate_text*>(
              std::calloc(CACHED_COLUMNS, sizeof(coordinate_text)))),
          kept_columns_(slots_ ? std::min(CACHED_COLUMNS, header.column_count) : 0) {
        if (slots_) {
            char* const bytes = reinterpret_cast<char*>(slots_.get());
            for (std::size_t at = 0; at < CACHED_COLUMNS * sizeof(coordinate_text); at += 4096) {
                bytes[at] = 0;
            }
        }
        for (std::int32_t column = 1; column <= kept_columns_; ++column) {
            slots_.get()[column - 1] = make_coordinate_text(x(column));
        }
    }

    // Columns 1 to kept_columns() have their text at kept(column).
    std::int32_t kept_columns() const { return kept_columns_; }
    const coordinate_text* kept(std::int32_t column) const { return slots_.get() + column - 1; }

    double x(std::int32_t column) const { return cell_centre_x(column, header_.cs, header_.xll); }

private:
    const grid_header& header_;
    std::unique_ptr<coordinate_text, free_deleter> slots_;
    std::int32_t kept_columns_;
};

// How a data line is written: any format through the writer's format, or
// plain %g with its conversion called directly (one loop for each, so the
// format is not looked at again per line). X is the x's kept text or its
// value.
template <bool PlainGeneral>
struct value_lines {
    const xyz_writer& out;
    template <class X>
    char* operator()(char* at, const X& x, const coordinate_text& y, float value) const {
        if constexpr (PlainGeneral) {
            return out.put_general_data_line(at, x, y, value);
        } else {
            return out.put_data_line(at, x, y, value);
        }
    }
};

// Tells `progress` of finished rows once the lines before them are known to
// be written: full blocks go to the stream in the background, and a row is
// reported only when every block handed over before its end is written, so
// a failed write ends the run with exactly the rows reported that a writer
// without a background thread would have reported (those finished before
// the failed block was handed over).
class row_reporter {
public:
    row_reporter(progress_observer& progress, const xyz_writer& out)
        : progress_(progress), out_(out) {}

    void row_done() {
        ++held_;
        if (out_.settled()) {
            release();
        }
    }

    // After every block handed over so far has been written.
    void release() {
        if (held_ != 0) {
            progress_.rows_done(held_);
            held_ = 0;
        }
    }

private:
    progress_observer& progress_;
    const xyz_writer& out_;
    std::int64_t held_ = 0;
};

// Writes the lines of cells[i] to cells[end - 1] that hold data; x_of(i)
// gives the x of cells[i] (its kept text or its value). Returns false when
// a write to the stream failed, with `i` at the cell whose line was not
// written.
template <class Lines, class XOf>
bool write_lines(const float* cells, std::size_t& i, std::size_t end, float nodata,
                 const coordinate_text& y, XOf x_of, const Lines& put_line, xyz_writer& out,
                 xyz_writer::line_cursor& lines, row_reporter& rows) {
    // The cursor in locals, so that the loop keeps it in registers.
    char* next = lines.next;
    char* limit = lines.limit;
    std::size_t at = i;
    bool written = true;
    while (at < end) {
        if (cells[at] > nodata) {
            if (next > limit) {
                lines.next = next;
                if (!out.sync(lines)) {
                    written = false;
                    break;
                }
                // The block before the one just handed over is written.
                rows.release();
                next = lines.next;
                limit = lines.limit;
            }
            next = put_line(next, x_of(at), y, cells[at]);
            ++at;
        } else {
            at = next_cell_with_data(cells, at + 1, end, nodata);
        }
    }
    lines.next = next;
    i = at;
    return written;
}

template <class Lines>
conversion_result convert_rows(grid_reader& in, xyz_writer& out, const grid_header& header,
                               row_reporter& rows, const Lines& put_line) {
    conversion_result result;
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
            // cells[0] is the cell of `column`; the first `kept` of them have
            // their x text kept.
            const std::size_t kept = static_cast<std::size_t>(
                std::clamp<std::int64_t>(std::int64_t{x.kept_columns()} - column + 1, 0,
                                         static_cast<std::int64_t>(count)));
            const coordinate_text* const kept_x = x.kept(column);
            const auto kept_x_of = [kept_x](std::size_t i) -> const coordinate_text& {
                return kept_x[i];
            };
            // The cell size, corner and half cell by value: read through
            // the header they would be loaded (and the half cell worked
            // out) again for every line, as the lines' stores might change
            // them.
            const auto x_of = [centres = column_centres(header.cs, header.xll),
                               column](std::size_t i) {
                return centres(column + static_cast<std::int32_t>(i));
            };
            std::size_t i = 0;
            if (!write_lines(cells, i, kept, nodata, y, kept_x_of, put_line, out, lines, rows) ||
                !write_lines(cells, i, count, nodata, y, x_of, put_line, out, lines, rows)) {
                result.status = conversion_status::output_failed;
                result.cells_read += static_cast<std::int64_t>(i);
                return result;
            }
            in.take(count);
            result.cells_read += static_cast<std::int64_t>(count);
            column += static_cast<std::int32_t>(count);
        }
        rows.row_done();
    }
    out.sync(lines);
    return result;
}

}  // namespace

conversion_result convert_cells(grid_reader& in, xyz_writer& out, const grid_header& header,
                                progress_observer& progress) {
    conversion_result result;
    row_reporter rows(progress, out);
    if (header.row_count >= 1 && header.column_count < 1) {
        progress.rows_done(header.row_count);  // rows without cells: nothing to read
    } else if (header.row_count >= 1) {
        result = out.writes_general_values()
                     ? convert_rows(in, out, header, rows, value_lines<true>{out})
                     : convert_rows(in, out, header, rows, value_lines<false>{out});
    }
    if (out.settle()) {
        rows.release();
    }
    // The lines before an early end stay: they are handed to the stream too.
    if (!out.flush()) {
        result.status = conversion_status::output_failed;
    }
    return result;
}

}  // namespace kovelmar
