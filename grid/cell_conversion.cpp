#include "grid/numeric_rules.h"

#include "grid/cell_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "grid/cell_centre.h"
#include "grid/memory_pages.h"
#include "grid/ordered_pipeline.h"
#include "grid/value_writers.h"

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
        const std::size_t slots =
            static_cast<std::size_t>(std::max(columns_, X_TEXT_MINIMUM));
        texts_.reset(static_cast<coordinate_text*>(std::calloc(slots, sizeof(coordinate_text))));
        if (!texts_) {
            columns_ = 0;
            return;
        }
        touch_pages(texts_.get(), slots * sizeof(coordinate_text));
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

}  // namespace

// One slot of the pipeline: a piece of the grid and the text of its lines,
// or a run of columns whose x texts are to be formatted.
struct piece {
    float* cells;  // PIECE_CELLS of them
    char* text;    // PIECE_TEXT bytes
    std::int64_t first = 0;     // the index in the grid of cells[0]
    std::size_t count = 0;      // cells in the piece; 0: a job of x texts
    bool gap = false;           // all of them nodata, none copied into `cells`
    std::size_t from = 0;       // the first cell whose line is to be made
    std::size_t to = 0;         // after a job: the first cell whose line is not made
    std::size_t text_size = 0;  // after a job: the bytes of text made
    std::int32_t x_first = 0;   // a job of x texts: its first column and how many
    std::int32_t x_count = 0;
};

struct conversion_pieces {
    unsigned workers;
    std::size_t slots;
    std::unique_ptr<float[]> cells;
    std::unique_ptr<char[]> text;
    std::unique_ptr<piece[]> pieces;

    explicit conversion_pieces(unsigned worker_count)
        : workers(std::min(worker_count, MAX_WORKERS)),
          slots(workers == 0 ? 1 : std::size_t{workers} + 2),
          cells(new float[slots * PIECE_CELLS]),
          text(new char[slots * PIECE_TEXT]),
          pieces(new piece[slots]) {
        // All of it in memory from the start, whatever the size of the grid.
        touch_pages(text.get(), slots * PIECE_TEXT);
        touch_pages(cells.get(), slots * PIECE_CELLS * sizeof(float));
        for (std::size_t slot = 0; slot < slots; ++slot) {
            pieces[slot].cells = cells.get() + slot * PIECE_CELLS;
            pieces[slot].text = text.get() + slot * PIECE_TEXT;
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

// The work of every slot: the lines of a piece, with the value conversion
// chosen once for the grid, or a run of x texts.
class piece_work final : public slot_work {
public:
    piece_work(conversion_pieces& pool, const grid_layout& grid, const line_format& format)
        : pool_(pool), grid_(grid), format_(format) {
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

    void run(std::size_t slot) noexcept override { run(pool_.pieces[slot]); }

    void run(piece& p) const noexcept {
        if (p.count == 0) {
            grid_.x.format(p.x_first, p.x_count);
        } else if (p.gap) {
            p.to = p.count;
            p.text_size = 0;
        } else {
            make_lines_(*this, p);
        }
    }

private:
    conversion_pieces& pool_;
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
bool write_piece(piece& p, const piece_work& work, std::int32_t columns, xyz_writer& out,
                 progress_observer& progress) {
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
        work.run(p);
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

}  // namespace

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
    piece_work work(pool, grid, out.format());
    const std::int64_t cells = expected_cell_count(header);
    const std::int64_t pieces = (cells - 1) / static_cast<std::int64_t>(PIECE_CELLS) + 1;
    // A grid of one piece is done on this thread alone.
    const unsigned workers =
        pieces < 2 ? 0 : static_cast<unsigned>(std::min<std::int64_t>(pool.workers, pieces));
    ordered_pipeline pipeline(pool.slots, workers, work);

    // The x texts first, a run of columns a job.
    for (std::int32_t first = 1; first <= x.columns() || pipeline.has_pending();) {
        if (first <= x.columns() && pipeline.has_free_slot()) {
            piece& p = pool.pieces[pipeline.next_slot()];
            p.count = 0;
            p.x_first = first;
            p.x_count = std::min(X_TEXT_JOB, x.columns() - first + 1);
            first += p.x_count;
            pipeline.submit();
        } else {
            pipeline.take_oldest();
        }
    }

    // Then the pieces: read ahead into every free slot, write the oldest.
    std::int64_t read = 0;
    bool reading = true;
    for (;;) {
        while (reading && pipeline.has_free_slot()) {
            piece& p = pool.pieces[pipeline.next_slot()];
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
                pipeline.submit();
            }
        }
        if (!pipeline.has_pending()) {
            break;
        }
        if (!write_piece(pool.pieces[pipeline.take_oldest()], work, grid.columns, out,
                         progress)) {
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
