#include "grid/numeric_rules.h"

#include "grid/cell_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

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
// kept for the whole run (24 bytes a column). The x of the columns beyond
// are formatted a chunk of columns at a time on the writer's thread, ahead
// of the rows that use them (they are needed again in each row).
constexpr std::int32_t CACHED_COLUMNS = 8192;
constexpr std::int32_t CHUNK_COLUMNS = 2048;
constexpr std::int32_t CHUNKS = 4;  // the one in use and three ahead
// Each run of texts is followed by the slots its conversions may run into.
constexpr std::size_t CHUNK_STRIDE = CHUNK_COLUMNS + COORDINATE_TEXT_SPARE;
constexpr std::size_t TEXT_SLOTS =
    CACHED_COLUMNS + COORDINATE_TEXT_SPARE + std::size_t{CHUNKS} * CHUNK_STRIDE;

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

// The x texts of the columns beyond the kept ones, CHUNK_COLUMNS columns
// to a chunk: chunk j holds the columns from first_column + j *
// CHUNK_COLUMNS on. The writer's thread, which is idle most of the time,
// formats the chunk in use and the ones after it (after the last chunk of
// a row comes the first again) into CHUNKS slots between the blocks it
// writes, ahead of the conversion. The conversion never waits for it: a
// chunk that is not ready when the conversion gets to it is converted in
// the lines, and the thread goes on with the chunks after it. Without a
// writing thread every chunk is converted in the lines.
class x_chunks final : public idle_work {
public:
    x_chunks(const grid_header& header, xyz_writer& out, coordinate_text* slots,
             std::int32_t first_column)
        : centres_(header.cs, header.xll),
          column_count_(header.column_count),
          out_(out),
          slots_(slots),
          first_column_(first_column),
          chunk_count_((header.column_count - first_column) / CHUNK_COLUMNS + 1),
          ahead_(std::min(CHUNKS, chunk_count_)) {
        std::fill(std::begin(held_), std::end(held_), -1);
        out_.set_idle_work(this);
    }
    ~x_chunks() { out_.set_idle_work(nullptr); }
    x_chunks(const x_chunks&) = delete;
    x_chunks& operator=(const x_chunks&) = delete;

    // The chunk that holds `column` (first_column or beyond).
    std::int32_t chunk_of(std::int32_t column) const {
        return (column - first_column_) / CHUNK_COLUMNS;
    }
    std::int32_t first_column_of(std::int32_t chunk) const {
        return first_column_ + chunk * CHUNK_COLUMNS;
    }

    // The texts of `chunk` if they are ready, else null; they stay as they
    // are until another chunk is asked for. A chunk found not ready is
    // looked for again when asked for again (as the one chunk of a row
    // beyond the kept texts is, row after row).
    const coordinate_text* texts(std::int32_t chunk) {
        if (chunk == in_use_ && in_use_texts_ != nullptr) {
            return in_use_texts_;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        const int slot = slot_of(chunk);
        if (slot >= 0 && ready_[slot]) {
            wanted_ = chunk;  // keeps its slot while it is in use
            in_use_texts_ = slots_ + static_cast<std::size_t>(slot) * CHUNK_STRIDE;
        } else {
            wanted_ = (chunk + 1) % chunk_count_;  // the thread skips it
            in_use_texts_ = nullptr;
        }
        in_use_ = chunk;
        return in_use_texts_;
    }

    // On the writer's thread: formats the first chunk from the wanted one
    // on that is not there yet; false when there is none.
    bool step() override {
        std::unique_lock<std::mutex> lock(mutex_);
        int slot = -1;
        std::int32_t chunk = -1;
        if (!next_to_fill(slot, chunk)) {
            return false;
        }
        // The chunk the slot held is no longer wanted, so the conversion
        // does not use it.
        held_[slot] = chunk;
        ready_[slot] = false;
        lock.unlock();
        fill(slot, chunk);
        lock.lock();
        ready_[slot] = true;
        return true;
    }

private:
    int slot_of(std::int32_t chunk) const {
        for (int slot = 0; slot < CHUNKS; ++slot) {
            if (held_[slot] == chunk) {
                return slot;
            }
        }
        return -1;
    }

    // Whether `chunk` is the wanted one or one of those after it.
    bool is_ahead(std::int32_t chunk) const {
        return chunk >= 0 && (chunk - wanted_ + chunk_count_) % chunk_count_ < ahead_;
    }

    // The next chunk to format and a slot for it (one whose chunk is not
    // wanted soon), if any.
    bool next_to_fill(int& slot, std::int32_t& chunk) const {
        for (std::int32_t k = 0; k < ahead_; ++k) {
            chunk = (wanted_ + k) % chunk_count_;
            if (slot_of(chunk) < 0) {
                for (slot = 0; slot < CHUNKS; ++slot) {
                    if (!is_ahead(held_[slot])) {
                        return true;
                    }
                }
                return false;
            }
        }
        return false;
    }

    void fill(int slot, std::int32_t chunk) const {
        coordinate_text* const texts = slots_ + static_cast<std::size_t>(slot) * CHUNK_STRIDE;
        const std::int32_t first = first_column_of(chunk);
        const std::int32_t count = std::min(CHUNK_COLUMNS, column_count_ - first + 1);
        for (std::int32_t k = 0; k < count; ++k) {
            write_coordinate_text(texts + k, centres_(first + k));
        }
    }

    const column_centres centres_;
    const std::int32_t column_count_;
    xyz_writer& out_;
    coordinate_text* const slots_;  // CHUNKS * CHUNK_STRIDE of them
    const std::int32_t first_column_;
    const std::int32_t chunk_count_;
    const std::int32_t ahead_;  // how many chunks from the wanted one on are kept
    // Shared with the writer's thread, under the mutex.
    std::mutex mutex_;
    std::int32_t held_[CHUNKS];
    bool ready_[CHUNKS] = {};
    std::int32_t wanted_ = 0;
    // The conversion's own.
    std::int32_t in_use_ = -1;
    const coordinate_text* in_use_texts_ = nullptr;
};

// The text of the x of the first CACHED_COLUMNS columns, formatted when the
// conversion starts, and for wider grids the chunks of the columns beyond:
// one allocation for the whole run. All its pages are touched from the
// start, so the memory a run takes does not depend on the width of the
// grid. Should the memory not be had, every x is formatted where it is
// used.
class x_texts {
public:
    x_texts(const grid_header& header, xyz_writer& out)
        : centres_(header.cs, header.xll),
          slots_(static_cast<coordinate_text*>(std::calloc(TEXT_SLOTS, sizeof(coordinate_text)))),
          kept_columns_(slots_ ? std::min(CACHED_COLUMNS, header.column_count) : 0) {
        if (slots_) {
            char* const bytes = reinterpret_cast<char*>(slots_.get());
            for (std::size_t at = 0; at < TEXT_SLOTS * sizeof(coordinate_text); at += 4096) {
                bytes[at] = 0;
            }
        }
        for (std::int32_t column = 1; column <= kept_columns_; ++column) {
            write_coordinate_text(slots_.get() + column - 1, x(column));
        }
        if (slots_ && header.column_count > CACHED_COLUMNS) {
            chunks_.emplace(header, out, slots_.get() + CACHED_COLUMNS + COORDINATE_TEXT_SPARE,
                            CACHED_COLUMNS + 1);
        }
    }

    // Columns 1 to kept_columns() have their text at kept(column); only
    // those columns may be asked for.
    std::int32_t kept_columns() const { return kept_columns_; }
    const coordinate_text* kept(std::int32_t column) const { return slots_.get() + column - 1; }

    // The chunks of the columns beyond, if the grid is wider than that.
    x_chunks* chunks() { return chunks_ ? &*chunks_ : nullptr; }

private:
    double x(std::int32_t column) const { return centres_(column); }

    const column_centres centres_;
    std::unique_ptr<coordinate_text, free_deleter> slots_;
    std::int32_t kept_columns_;
    std::optional<x_chunks> chunks_;  // in place: nothing allocated once the output is open
};

// The x text of cells[i] in an array of texts: texts[i + shift]. One type for
// the kept texts and the chunks, so that the cell loop is compiled once for
// both.
struct texts_from {
    const coordinate_text* texts;
    std::ptrdiff_t shift;
    const coordinate_text& operator()(std::size_t i) const {
        return texts[static_cast<std::ptrdiff_t>(i) + shift];
    }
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
    x_texts x(header, out);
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
            // Only formed where it points into the kept texts: a pointer
            // past them is undefined even if never read.
            const texts_from kept_x_of{kept != 0 ? x.kept(column) : nullptr, 0};
            // The cell size, corner and half cell by value: read through
            // the header they would be loaded (and the half cell worked
            // out) again for every line, as the lines' stores might change
            // them.
            const auto x_of = [centres = column_centres(header.cs, header.xll),
                               column](std::size_t i) {
                return centres(column + static_cast<std::int32_t>(i));
            };
            std::size_t i = 0;
            bool written =
                write_lines(cells, i, kept, nodata, y, kept_x_of, put_line, out, lines, rows);
            if (x_chunks* const chunks = x.chunks()) {
                // Beyond the kept texts, chunk by chunk; a chunk is asked
                // for only when a cell in it holds data.
                while (written && (i = next_cell_with_data(cells, i, count, nodata)) < count) {
                    const std::int32_t chunk =
                        chunks->chunk_of(column + static_cast<std::int32_t>(i));
                    const std::int32_t first = chunks->first_column_of(chunk);
                    // In 64 bits: the last chunk may end past the largest int.
                    const std::int64_t chunk_end = std::int64_t{first} + CHUNK_COLUMNS - column;
                    const std::size_t end = std::min(count, static_cast<std::size_t>(chunk_end));
                    if (const coordinate_text* const texts = chunks->texts(chunk)) {
                        const texts_from chunk_x_of{texts, column - first};
                        written = write_lines(cells, i, end, nodata, y, chunk_x_of, put_line, out,
                                              lines, rows);
                    } else {
                        written =
                            write_lines(cells, i, end, nodata, y, x_of, put_line, out, lines, rows);
                    }
                }
            } else if (written) {
                written = write_lines(cells, i, count, nodata, y, x_of, put_line, out, lines, rows);
            }
            if (!written) {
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
