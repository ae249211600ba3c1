#include "portable/numeric_rules.h"

#include "conversion/cell_conversion.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>

#include "conversion/piece_lines.h"
#include "conversion/pieces.h"
#include "conversion/worker_policy.h"
#include "conversion/x_texts.h"
#include "grid/cell_centre.h"
#include "pipeline/ordered_pipeline.h"
#include "system/cpu_count.h"
#include "system/interruption.h"

namespace kovelmar {
namespace {

// The pieces of `capacity` cells that `cells` cells (at least one) take.
std::int64_t pieces_of(std::int64_t cells, std::size_t capacity) {
    return (cells - 1) / static_cast<std::int64_t>(capacity) + 1;
}

// The pool for a grid of `grid_cells` cells (ANY_GRID: any grid) with
// `workers` workers: as many as the CPUs the process may use, less those
// other tasks keep busy, keep busy (WORKERS_FOR_USABLE_CPUS), or as many
// as one CPU more than the count asked for would, so that the same rules
// bound both.
std::unique_ptr<piece_pool> pool_for(std::int64_t grid_cells, unsigned workers) {
    std::size_t capacity = PIECE_CELLS;
    std::int64_t pieces = UNKNOWN_PIECES;
    if (grid_cells != ANY_GRID) {
        pieces = pieces_of(std::max<std::int64_t>(grid_cells, 1), PIECE_CELLS);
        if (grid_cells < static_cast<std::int64_t>(PIECE_CELLS)) {
            capacity = grid_cells < 1 ? 1 : static_cast<std::size_t>(grid_cells);
        }
    }
    // The system is asked for the CPUs only where the answer counts: a
    // small grid's run makes no calls it does not need.
    unsigned cpus = workers + 1;
    if (workers == WORKERS_FOR_USABLE_CPUS) {
        cpus = may_have_workers(pieces) ? idle_cpus(usable_cpus(), online_cpus(), running_tasks())
                                        : 1;
    }
    return std::make_unique<piece_pool>(workers_for_cpus(cpus, pieces), capacity);
}

// Tells `progress` of the rows that end among the cells [first, end) of
// the grid, if any.
void report_rows(progress_observer& progress, std::int64_t first, std::int64_t end,
                 std::int32_t columns) {
    const std::int64_t rows = end / columns - first / columns;
    if (rows != 0) {
        progress.rows_done(rows);
    }
}

// A piece whose text is no longer than this (some 25 lines) is light:
// handing it to a worker (a wake-up, a context switch, the cells and the
// text moving between cores) costs more than making its lines. While the
// pieces written are light, the thread that reads converts and writes the
// next piece itself whenever nothing before it waits to be written, so a
// grid of thinly scattered data, whose pieces hold a line or two, wakes no
// worker; the first piece whose text is heavier hands the pieces to the
// workers again.
constexpr std::size_t LIGHT_PIECE_TEXT = 512;

// A text no longer than this is joined with those of the pieces next to
// it and goes to the file with them: a write of a line or two costs the
// system as much as one of many.
constexpr std::size_t JOINED_TEXT_MOST = JOINED_TEXT_ROOM / 4;
// Joined texts go to the file once they stand for this many cells, however
// short they are, so that neither the file nor the rows reported lag far
// behind the cells read.
constexpr std::int64_t JOINED_CELLS_MOST = 64 * static_cast<std::int64_t>(PIECE_CELLS);

// The most pieces whose texts go out in one write: with the joined room,
// as many spans as one call of the system takes.
constexpr std::size_t HELD_MOST = SPANS_A_CALL - 1;

// The lines of the pieces handed to the file, in order: the short texts
// of consecutive pieces joined first in a room of their own, the texts of
// consecutive pieces done at once in one write, each text where its piece
// made it. The rows are reported, and the cells counted as written, as
// their lines go to the file. Its pieces come from the thread that
// finishes them, one at a time; light() may be asked on any thread.
class piece_output final : public piece_sink {
public:
    piece_output(xyz_writer& out, progress_observer& progress, std::int32_t columns,
                 char* joined_room, std::size_t joined_room_size)
        : out_(out),
          progress_(progress),
          columns_(columns),
          room_(joined_room),
          room_size_(joined_room_size) {}

    // Writes the lines of `p`, or holds them while the next piece is done
    // too (`next_done`) to go out with its own, then looks at the request
    // to stop: stops once a write has failed, the piece's own read came
    // short (the input ends after its cells) or a stop is asked.
    finish_result take(piece& p, bool next_done) noexcept override {
        if (!p.gap) {
            light_.store(p.text_size <= LIGHT_PIECE_TEXT, std::memory_order_relaxed);
        }
        const finish_result written = write(p, next_done);
        if (written == finish_result::stop) {
            failed_ = true;
        }
        if (written != finish_result::handed_on) {
            return written;
        }
        if (p.read_status != read_result::ok) {
            read_end_ = p.first + static_cast<std::int64_t>(p.count);
            read_status_ = p.read_status;
        }
        if (progress_.stop_requested()) {
            stop_seen_ = true;
            return finish_result::stop;
        }
        return p.read_status == read_result::ok ? finish_result::handed_on : finish_result::stop;
    }

    // Where the input ended for the pieces read on other threads: the end
    // of the cells read, and why, once a piece's read came short.
    std::optional<std::int64_t> read_end() const {
        return read_status_ == read_result::ok ? std::nullopt : std::optional(read_end_);
    }
    read_result read_status() const { return read_status_; }

    // Whether the last piece written with lines was light.
    bool light() const { return light_.load(std::memory_order_relaxed); }

    // A request to stop seen by the reading thread.
    void note_stop() { stop_seen_ = true; }

    // Once the pieces are all taken: hands the joined lines to the file,
    // and says how the run ended, given how its reading ended.
    conversion_status finish(conversion_status read_status) {
        if (!write_out()) {
            failed_ = true;
        }
        return failed_      ? conversion_status::output_failed
               : stop_seen_ ? conversion_status::interrupted
                            : read_status;
    }

    // The cells whose lines are all in the file (or held by the writer).
    std::int64_t cells_written() const { return written_; }

private:
    // Joins the lines of `p` with those before it when they are short, or
    // holds them to go out with the next piece's when that is done too
    // (not once a stop is asked, which the next write then ends at), else
    // writes them with those joined and held, making on the way those that
    // did not fit its text. Stops once a write has failed.
    finish_result write(piece& p, bool next_done) {
        const bool whole = p.to == p.count;
        if (whole && p.text_size <= JOINED_TEXT_MOST && room_size_ != 0) {
            if ((held_ != 0 || size_ + p.text_size > room_size_) && !write_out()) {
                return finish_result::stop;
            }
            std::memcpy(room_ + size_, p.text, p.text_size);
            size_ += p.text_size;
            end_ = p.first + static_cast<std::int64_t>(p.count);
            // The rows of a long run of nodata are reported as it is read.
            return (!p.gap && end_ - written_ < JOINED_CELLS_MOST) || write_out()
                       ? finish_result::handed_on
                       : finish_result::stop;
        }
        for (;;) {
            texts_[1 + held_++] = {p.text, p.text_size};
            held_bytes_ += p.text_size;
            end_ = p.first + static_cast<std::int64_t>(p.to);
            if (whole && next_done && p.read_status == read_result::ok &&
                held_bytes_ < WRITE_GROUP_BYTES && held_ < HELD_MOST &&
                !progress_.stop_requested()) {
                return finish_result::held;
            }
            if (!write_out()) {
                return finish_result::stop;
            }
            if (p.to == p.count) {
                return finish_result::handed_on;
            }
            p.from = p.to;
            p.run();
        }
    }

    // Hands the joined lines and those held to the file, in one write, and
    // reports their rows (a failed write included: its rows are as far as
    // a run gets); false once a write has failed.
    bool write_out() {
        if (end_ == written_) {
            return out_.good();
        }
        texts_[0] = {room_, size_};
        const std::size_t first = size_ == 0 ? 1 : 0;
        const bool written = size_ + held_bytes_ == 0 ||
                             out_.write_lines(texts_ + first, 1 + held_ - first);
        report_rows(progress_, written_, end_, columns_);
        size_ = 0;
        held_ = 0;
        held_bytes_ = 0;
        if (written) {
            written_ = end_;
        }
        end_ = written_;
        return written;
    }

    xyz_writer& out_;
    progress_observer& progress_;
    const std::int32_t columns_;
    char* const room_;
    const std::size_t room_size_;
    std::size_t size_ = 0;  // bytes joined
    // The joined room, then the texts of the pieces held.
    byte_span texts_[1 + HELD_MOST] = {};
    std::size_t held_ = 0;
    std::size_t held_bytes_ = 0;
    std::int64_t written_ = 0;  // the cells whose lines went to the file
    std::int64_t end_ = 0;      // the cells whose lines are joined, held or went
    bool failed_ = false;
    bool stop_seen_ = false;
    std::int64_t read_end_ = 0;
    read_result read_status_ = read_result::ok;
    std::atomic<bool> light_{false};
};

// The conversion's result once what the writer holds has gone out too (the
// header block of a grid without lines).
conversion_result with_output_flushed(xyz_writer& out, conversion_result result) {
    if (!out.flush()) {
        result.status = conversion_status::output_failed;
    }
    return result;
}

}  // namespace

conversion_memory::conversion_memory(std::int64_t grid_cells, unsigned workers)
    : pieces_(pool_for(grid_cells, workers)) {}
conversion_memory::~conversion_memory() = default;

conversion_result convert_cells(grid_reader& in, xyz_writer& out, const grid_header& header,
                                progress_observer& progress, conversion_memory& memory) {
    conversion_result result;
    if (header.row_count < 1) {
        return with_output_flushed(out, result);
    }
    if (header.column_count < 1) {
        progress.rows_done(header.row_count);  // rows without cells: nothing to read
        return with_output_flushed(out, result);
    }
    piece_pool& pool = *memory.pieces_;
    const coordinate_format coordinates = out.coordinates();
    const bool wide_texts = coordinates.decimals != GENERAL_COORDINATES &&
                            needs_wide_coordinate_texts(header, coordinates.decimals);
    x_texts x(header, coordinates, wide_texts);
    const grid_layout grid{header.column_count,
                           header.row_count,
                           header.cs,
                           header.yll,
                           header.nodata,
                           column_centres(header.cs, header.xll),
                           coordinates,
                           wide_texts,
                           x};
    const piece_work work(grid, out.format());
    const std::int64_t cell_count = expected_cell_count(header);
    const std::int64_t pieces = pieces_of(cell_count, pool.capacity);
    // The lines go out through `output`, on whichever thread finishes
    // the oldest piece; it outlives the pipeline, whose workers may use it.
    piece_output output(out, progress, grid.columns, pool.joined.get(), pool.joined_room);
    // The workers are started taking no request to stop, so that one
    // reaches this thread, which reads.
    std::optional<stop_requests_held> workers_take_no_stop(std::in_place);
    ordered_pipeline pipeline(pool.count, workers_for_run(pool.workers, pieces));
    workers_take_no_stop.reset();
    format_x_texts(pipeline, x);

    // Then the pieces: read into each slot as it is freed, while the
    // pieces handed out are converted and written.
    std::int64_t read = 0;
    read_result read_status = read_result::ok;  // what ended the reading
    while (pipeline.wait_for_free_slot()) {
        // A request to stop is looked at here while no piece is being
        // written; else after each write, by the thread writing.
        if (pipeline.idle() && progress.stop_requested()) {
            output.note_stop();
            break;
        }
        if (read == cell_count || read_status != read_result::ok) {
            break;
        }
        piece& p = pool.pieces[pipeline.next_slot()];
        p.work = &work;
        p.sink = &output;
        p.first = read;
        p.from = 0;
        p.source = nullptr;
        p.read_status = read_result::ok;
        // While the pieces are heavy and workers run, a regular file's
        // cells are only set aside here and read by the thread that
        // converts them, so that the pieces' reads go side by side and
        // this thread, which may write, reads nothing itself; where the
        // file seems to end, this thread reads on to find the end.
        if (in.reads_by_offset() && in.drained() && !output.light() &&
            pipeline.workers() != 0) {
            p.gap = false;
            p.count = in.reserve(static_cast<std::size_t>(std::min<std::int64_t>(
                                     cell_count - read, static_cast<std::int64_t>(p.capacity))),
                                 p.source_offset);
            if (p.count != 0) {
                p.source = &in;
            }
        }
        if (p.source == nullptr) {
            read_status =
                read_piece(in, p, cell_count - read, grid.nodata,
                           output.light() ? piece_reading::buffered : piece_reading::straight);
        }
        read += static_cast<std::int64_t>(p.count);
        if (p.count == 0) {
            continue;
        }
        // A gap, or a piece read here while the pieces are light, with
        // nothing before it waiting to be written, is converted and written
        // here: handing it out costs more than its lines. A piece set aside
        // goes to a worker, which reads it.
        if (p.source == nullptr && (p.gap || output.light()) && pipeline.idle()) {
            pipeline.run_here(p);
        } else {
            pipeline.submit(p);
        }
    }
    pipeline.finish_all();
    // A piece whose own read came short ended the input there.
    if (const std::optional<std::int64_t> end = output.read_end()) {
        read = *end;
        read_status = output.read_status();
    }
    result.status = output.finish(
        read_status == read_result::ok      ? conversion_status::complete
        : read_status == read_result::ended ? conversion_status::input_ended
                                            : conversion_status::input_failed);
    result.cells_read = read;
    result.cells_written = output.cells_written();
    return with_output_flushed(out, result);
}

}  // namespace kovelmar
