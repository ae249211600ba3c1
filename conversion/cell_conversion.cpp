#include "system/numeric_rules.h"

#include "conversion/cell_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "grid/cell_centre.h"
#include "system/memory_pages.h"
#include "pipeline/ordered_pipeline.h"
#include "xyz/data_line.h"
#include "xyz/value_writers.h"

namespace kovelmar {

namespace {

// A piece: this many consecutive cells of the grid at most (it may begin
// and end inside a row), and room for the text of their lines. The text
// takes 64 bytes a cell, more than the lines of any real grid need; a
// piece whose lines do not fit is finished by the thread that writes it.
constexpr std::size_t PIECE_CELLS = 8192;
constexpr std::size_t PIECE_TEXT = std::size_t{64} * PIECE_CELLS;
// A run of nodata cells this long or longer at the start of a piece (found
// within the records the reader has at hand, so nearly always) is a piece
// of its own: its cells are not copied and no worker looks at them again.
// It ends at the first cell with data, or after GAP_MAX_CELLS cells so that
// the rows of an empty grid are still reported as it is read.
constexpr std::size_t GAP_MIN_CELLS = PIECE_CELLS;
constexpr std::size_t GAP_MAX_CELLS = 64 * PIECE_CELLS;
// Columns whose x texts one job formats.
constexpr std::int32_t X_TEXT_JOB = 16384;
// The x texts of this many columns are allocated and touched for any grid,
// so that the memory a run takes is the same for every grid this wide or
// narrower.
constexpr std::int32_t X_TEXT_MINIMUM = 8192;

// Cells tested at once for data when a run of nodata is long: a group.
constexpr std::size_t GROUP_CELLS = 64;

// Whether any of the GROUP_CELLS cells from `cells` on holds data. Masks rather
// than bools, and a function of its own, are what lets the compilers turn
// the loop into packed compares (GCC does not once it is inlined into the
// cell loop); one call per 64 cells costs little.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#elif defined(_MSC_VER)
__declspec(noinline)
#endif
bool group_has_data(const float* cells, float nodata) {
    std::uint32_t any = 0;
    for (std::size_t k = 0; k < GROUP_CELLS; ++k) {
        any |= cells[k] > nodata ? ~std::uint32_t{0} : 0;
    }
    return any != 0;
}

// The first cell from `i` on (before `end`) whose value is greater than
// nodata, or `end`. Short runs of nodata, as in dense grids, are passed
// cell by cell, longer ones a group at a time. NaN never compares greater,
// so it is skipped like nodata.
std::size_t next_cell_with_data(const float* cells, std::size_t i, std::size_t end,
                                float nodata) {
    for (const std::size_t short_run = std::min(end, i + 4); i < short_run; ++i) {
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

struct free_deleter {
    void operator()(void* memory) const { std::free(memory); }
};

// The x text of every column up to X_TEXT_COLUMNS, formatted once (by the
// workers, before the first piece) and read by every piece. It takes room
// for X_TEXT_MINIMUM columns at least, all of it brought into memory when
// it is made. Should the memory not be had, no column has its text and x
// is converted in each line.
class x_texts {
public:
    explicit x_texts(const grid_header& header)
        : centres_(header.cs, header.xll),
          columns_(std::min(header.column_count, X_TEXT_COLUMNS)) {
        const std::size_t allocated =
            static_cast<std::size_t>(std::max(columns_, X_TEXT_MINIMUM));
        texts_.reset(
            static_cast<coordinate_text*>(std::calloc(allocated, sizeof(coordinate_text))));
        if (!texts_) {
            columns_ = 0;
            return;
        }
        touch_pages(texts_.get(), allocated * sizeof(coordinate_text));
    }

    // Columns 1 to columns() have their text, at texts()[column - 1].
    std::int32_t columns() const { return columns_; }
    const coordinate_text* texts() const { return texts_.get(); }

    // Formats the texts of `count` columns from `first` (counted from 1) on.
    // Each text is made on its own and copied into place, so that jobs
    // next to each other do not write into each other's texts.
    void format(std::int32_t first, std::int32_t count) {
        for (std::int32_t column = first; column < first + count; ++column) {
            texts_.get()[column - 1] = make_coordinate_text(centres_(column));
        }
    }

private:
    const column_centres centres_;
    std::int32_t columns_;
    std::unique_ptr<coordinate_text, free_deleter> texts_;
};

// A job of x texts: formats those of `count` columns from `first` on.
struct x_text_job final : pipeline_job {
    x_texts* texts = nullptr;
    std::int32_t first = 0;
    std::int32_t count = 0;

    void run() noexcept override { texts->format(first, count); }
};

// The x of one cell after another in a row, moved along with the cell:
// its text, or its value to be converted in the line (for columns without
// a text).
struct x_text_cursor {
    const coordinate_text* text;
    const coordinate_text& x() const { return *text; }
    void advance(std::size_t cells) { text += cells; }
};
struct x_value_cursor {
    column_centres centres;
    std::int32_t column;
    double x() const { return centres(column); }
    void advance(std::size_t cells) { column += static_cast<std::int32_t>(cells); }
};

class piece_work;

}  // namespace

// A piece of the grid, the job that makes the text of its lines: up to
// PIECE_CELLS consecutive cells copied into `cells`, or a gap, a longer run
// of nodata cells that is only counted.
struct piece final : pipeline_job {
    float* cells;  // PIECE_CELLS of them
    char* text;    // PIECE_TEXT bytes
    const piece_work* work = nullptr;  // how the conversion makes lines
    std::int64_t first = 0;     // the index in the grid of cells[0]
    std::size_t count = 0;      // cells in the piece
    bool gap = false;           // all of them nodata, none copied into `cells`
    std::size_t from = 0;       // the first cell whose line is to be made
    std::size_t to = 0;         // after a run: the first cell whose line is not made
    std::size_t text_size = 0;  // after a run: the bytes of text made

    void run() noexcept override;
};

// The pieces of a conversion, one for each slot of its pipeline.
struct conversion_pieces {
    unsigned workers;
    std::size_t count;
    std::unique_ptr<float[]> cells;
    std::unique_ptr<char[]> text;
    std::unique_ptr<piece[]> pieces;

    explicit conversion_pieces(unsigned worker_count)
        : workers(std::min(worker_count, MAX_WORKERS)),
          count(workers == 0 ? 1 : std::size_t{workers} + 2),
          cells(new float[count * PIECE_CELLS]),
          text(new char[count * PIECE_TEXT]),
          pieces(new piece[count]) {
        // All of it in memory from the start, whatever the size of the grid.
        touch_pages(text.get(), count * PIECE_TEXT);
        touch_pages(cells.get(), count * PIECE_CELLS * sizeof(float));
        for (std::size_t k = 0; k < count; ++k) {
            pieces[k].cells = cells.get() + k * PIECE_CELLS;
            pieces[k].text = text.get() + k * PIECE_TEXT;
        }
    }
};

unsigned all_cores() { return std::min(ordered_pipeline::hardware_threads(), MAX_WORKERS); }

conversion_memory::conversion_memory(unsigned workers)
    : pieces_(std::make_unique<conversion_pieces>(workers)) {}
conversion_memory::~conversion_memory() = default;
conversion_memory::conversion_memory(conversion_memory&&) noexcept = default;

namespace {

// What every piece of one grid shares.
struct grid_layout {
    std::int32_t columns;
    std::int32_t rows;
    float cs;
    float yll;
    float nodata;
    column_centres centres;
    x_texts& x;  // formatted by jobs of their own, then only read
};

// Makes the lines of cells[i] to cells[end - 1] that hold data, all in one
// row, at `next`; `x` gives the x of cells[i] and moves along with the
// cells. Stops early, with `i` at the first cell whose line is not made,
// when the text has reached `limit`; returns whether it got to `end`. The
// room is checked once for as many cells as surely fit, not once a line.
template <class Values, class XCursor>
bool make_lines(const float* cells, std::size_t& i, std::size_t end, float nodata,
                const coordinate_text y, XCursor x, const Values& values, char*& next,
                char* limit) {
    // Pointers in locals, so that the loop keeps them in registers.
    char* at = next;
    const float* cell = cells + i;
    const float* const row_end = cells + end;
    while (cell < row_end && at <= limit) {
        const float* const stop =
            cell + std::min(static_cast<std::size_t>(row_end - cell),
                            static_cast<std::size_t>(limit - at) / MAX_LINE_LENGTH + 1);
        while (cell < stop) {
            if (*cell > nodata) {
                at = put_data_line(at, x.x(), y, *cell, values);
                ++cell;
                x.advance(1);
            } else {
                const float* const data = cells + next_cell_with_data(
                                                      cells, static_cast<std::size_t>(cell - cells) + 1,
                                                      static_cast<std::size_t>(stop - cells), nodata);
                x.advance(static_cast<std::size_t>(data - cell));
                cell = data;
            }
        }
    }
    next = at;
    i = static_cast<std::size_t>(cell - cells);
    return cell == row_end;
}

// Makes the lines of the piece's cells from p.from on, row by row, until
// they are all made or the text is full.
template <class Values>
void make_piece_lines(const grid_layout& grid, const Values& values, piece& p) {
    char* next = p.text;
    char* const limit = p.text + PIECE_TEXT - MAX_LINE_LENGTH;
    std::size_t i = p.from;
    const std::int64_t index = p.first + static_cast<std::int64_t>(i);
    // A count is at most 2147483520 (the largest float below 2^31), so the
    // row and column numbers fit.
    auto row = static_cast<std::int32_t>(index / grid.columns) + 1;
    auto column = static_cast<std::int32_t>(index % grid.columns) + 1;
    while (i < p.count) {
        const std::size_t row_end =
            std::min(p.count, i + static_cast<std::size_t>(grid.columns - column) + 1);
        const coordinate_text y =
            make_coordinate_text(cell_centre_y(row, grid.rows, grid.cs, grid.yll));
        // cells[i] is the cell of `column`.
        const std::size_t first = i;
        bool room = true;
        if (column <= grid.x.columns()) {
            const std::size_t kept_end = std::min(
                row_end, i + static_cast<std::size_t>(grid.x.columns() - column) + 1);
            room = make_lines(p.cells, i, kept_end, grid.nodata, y,
                              x_text_cursor{grid.x.texts() + (column - 1)}, values, next, limit);
        }
        if (room) {
            // The cell size, corner and half cell by value: read through
            // the grid they would be loaded again for every line, as the
            // lines' stores might change them.
            room = make_lines(
                p.cells, i, row_end, grid.nodata, y,
                x_value_cursor{grid.centres, column + static_cast<std::int32_t>(i - first)}, values,
                next, limit);
        }
        if (!room) {
            break;
        }
        ++row;
        column = 1;
    }
    p.to = i;
    p.text_size = static_cast<std::size_t>(next - p.text);
}

// How the pieces of one grid make their lines, with the value conversion
// chosen once for the grid.
class piece_work {
public:
    piece_work(const grid_layout& grid, const line_format& format)
        : grid_(grid), format_(format) {
#ifdef KOVELMAR_PRINTF_FORMATTER
        make_lines_ = [](const piece_work& work, piece& p) {
            make_piece_lines(work.grid_, work.printf_values_, p);
        };
        printf_values_ = printf_values{printf_format_of(format)};
#else
        // One loop a format, chosen once for the grid.
        make_lines_ = with_value_writer(format, [](auto values) {
            using Values = decltype(values);
            return +[](const piece_work& work, piece& p) {
                make_piece_lines(work.grid_, Values(work.format_), p);
            };
        });
#endif
    }

    void run(piece& p) const noexcept {
        if (p.gap) {
            p.to = p.count;
            p.text_size = 0;
        } else {
            make_lines_(*this, p);
        }
    }

private:
    const grid_layout& grid_;
    const line_format format_;
#ifdef KOVELMAR_PRINTF_FORMATTER
    printf_values printf_values_{};
#endif
    void (*make_lines_)(const piece_work&, piece&) = nullptr;
};

// Tells `progress` of the rows that end among the cells [first, end) of
// the grid, if any.
void report_rows(progress_observer& progress, std::int64_t first, std::int64_t end,
                 std::int32_t columns) {
    const std::int64_t rows = end / columns - first / columns;
    if (rows != 0) {
        progress.rows_done(rows);
    }
}

// Hands the lines of a piece to the stream, making those that did not fit
// on the way, and tells `progress` of the rows whose lines it handed over
// (a failed write included: its rows are as far as a run gets). Returns
// false once a write has failed.
bool write_piece(piece& p, std::int32_t columns, xyz_writer& out, progress_observer& progress) {
    for (;;) {
        const bool written = out.write_lines(p.text, p.text_size);
        report_rows(progress, p.first + static_cast<std::int64_t>(p.from),
                    p.first + static_cast<std::int64_t>(p.to), columns);
        if (!written) {
            return false;
        }
        if (p.to == p.count) {
            return true;
        }
        p.from = p.to;
        p.run();
    }
}

// Reads the next cells into the piece, at most `left` of them: a run of
// nodata (a gap) when one of GAP_MIN_CELLS or more comes first, else up to
// PIECE_CELLS cells copied.
read_result read_piece(grid_reader& in, piece& p, std::int64_t left, float nodata) {
    p.count = 0;
    p.gap = false;
    const std::size_t most = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(GAP_MAX_CELLS)));
    const std::size_t copied_most = std::min(most, PIECE_CELLS);
    while (p.count < (p.gap ? most : copied_most)) {
        std::size_t count;
        if (!p.gap && in.drained()) {
            // Straight into the piece, with no copy through the reader's
            // buffer; a piece that begins with a whole piece of nodata
            // becomes a gap and goes on through the buffer.
            const read_result read = in.read_into(p.cells + p.count, copied_most - p.count, count);
            if (read != read_result::ok) {
                return read;
            }
            p.gap = p.count == 0 && next_cell_with_data(p.cells, 0, count, nodata) >= GAP_MIN_CELLS;
            p.count += count;
            continue;
        }
        const float* cells;
        const read_result read = in.available(cells, count);
        if (read != read_result::ok) {
            return read;
        }
        if (p.count == 0 || p.gap) {
            const std::size_t end = std::min(count, most - p.count);
            const std::size_t nodata_run = next_cell_with_data(cells, 0, end, nodata);
            if (p.gap || nodata_run >= GAP_MIN_CELLS) {
                p.gap = true;
                in.take(nodata_run);
                p.count += nodata_run;
                if (nodata_run < end) {
                    break;  // a cell with data: the next piece starts with it
                }
                continue;
            }
        }
        count = std::min(count, copied_most - p.count);
        std::memcpy(p.cells + p.count, cells, count * sizeof(float));
        in.take(count);
        p.count += count;
    }
    return read_result::ok;
}

// Formats the x texts on the pipeline, X_TEXT_JOB columns a job, and takes
// every job back before it returns. It must end before the first piece is
// handed out: workers take jobs as they come, and a piece may read the x
// text of any column.
void format_x_texts(ordered_pipeline& pipeline, x_texts& x) {
    x_text_job jobs[ordered_pipeline::MAX_SLOTS];
    for (std::int32_t first = 1; first <= x.columns() || pipeline.has_pending();) {
        if (first <= x.columns() && pipeline.has_free_slot()) {
            x_text_job& job = jobs[pipeline.next_slot()];
            job.texts = &x;
            job.first = first;
            job.count = std::min(X_TEXT_JOB, x.columns() - first + 1);
            first += job.count;
            pipeline.submit(job);
        } else {
            pipeline.take_oldest();
        }
    }
}

}  // namespace

void piece::run() noexcept { work->run(*this); }

conversion_result convert_cells(grid_reader& in, xyz_writer& out, const grid_header& header,
                                progress_observer& progress, conversion_memory& memory) {
    conversion_result result;
    if (header.row_count < 1) {
        return result;
    }
    if (header.column_count < 1) {
        progress.rows_done(header.row_count);  // rows without cells: nothing to read
        return result;
    }
    conversion_pieces& pool = *memory.pieces_;
    x_texts x(header);
    const grid_layout grid{header.column_count, header.row_count, header.cs, header.yll,
                           header.nodata, column_centres(header.cs, header.xll), x};
    const piece_work work(grid, out.format());
    const std::int64_t cells = expected_cell_count(header);
    const std::int64_t pieces = (cells - 1) / static_cast<std::int64_t>(PIECE_CELLS) + 1;
    // A grid of one piece is done on this thread alone.
    const unsigned workers =
        pieces < 2 ? 0 : static_cast<unsigned>(std::min<std::int64_t>(pool.workers, pieces));
    ordered_pipeline pipeline(pool.count, workers);
    format_x_texts(pipeline, x);

    // Then the pieces: read ahead into every free slot, write the oldest.
    std::int64_t read = 0;
    bool reading = true;
    for (;;) {
        while (reading && pipeline.has_free_slot()) {
            piece& p = pool.pieces[pipeline.next_slot()];
            p.work = &work;
            p.first = read;
            p.from = 0;
            const read_result status = read_piece(in, p, cells - read, grid.nodata);
            read += static_cast<std::int64_t>(p.count);
            if (status != read_result::ok) {
                result.status = status == read_result::ended ? conversion_status::input_ended
                                                             : conversion_status::input_failed;
                reading = false;
            } else if (read == cells) {
                reading = false;
            }
            if (p.gap && !pipeline.has_pending()) {
                // Nothing before it waits to be written: its rows are done.
                report_rows(progress, p.first, read, grid.columns);
            } else if (p.count != 0) {
                pipeline.submit(p);
            }
        }
        if (!pipeline.has_pending()) {
            break;
        }
        if (!write_piece(pool.pieces[pipeline.take_oldest()], grid.columns, out, progress)) {
            break;
        }
    }
    result.cells_read = read;
    if (!out.good()) {
        result.status = conversion_status::output_failed;
    }
    return result;
}

}  // namespace kovelmar
