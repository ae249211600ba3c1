// Converting the cells: every cell above nodata becomes one x-y-z line at
// the centre of the cell; progress is reported row by row.
//
// conversion/ joins the grid reader and the text file: the driver here
// reads the grid in pieces (pieces: the pool, and the gaps of nodata that
// are only counted), has their lines made on the pipeline's workers
// (piece_lines, with the x texts formatted once a column in x_texts and
// the cells with data found by nodata_scan) and writes them in order.
#pragma once

#include <cstdint>
#include <memory>

#include "grid/grid_reader.h"
#include "grid/progress.h"
#include "xyz/xyz_writer.h"

namespace kovelmar {

enum class conversion_status {
    complete,
    input_ended,    // the input held fewer cells than the header promises
    input_failed,   // a read error on the input file
    output_failed,  // a write error on the output file
    interrupted,    // asked to stop (progress_observer::stop_requested)
};

struct conversion_result {
    conversion_status status = conversion_status::complete;
    std::int64_t cells_read = 0;
    // The cells whose lines are all in the output (a row may end among
    // them, or not).
    std::int64_t cells_written = 0;
};

// The worker threads a conversion uses unless told otherwise: as many as
// the CPUs the process may use, less those other tasks keep busy, keep
// busy (conversion/worker_policy.h).
inline constexpr unsigned WORKERS_FOR_USABLE_CPUS = 0xffffffffu;

// The cells of a grid not known when the memory is made (its header comes
// through a pipe, say): the memory is then made for any grid.
inline constexpr std::int64_t ANY_GRID = -1;

struct piece_pool;

// The memory a conversion works in, had when made: a fixed pool of pieces
// (each with room for its cells and the text of their lines), allocated,
// enough to keep `workers` worker threads busy; with no workers the
// conversion runs on the caller's thread alone. It takes (workers + 8)
// pieces of 0.53 MiB each (of which the lines of most grids fill a
// third), one piece without workers. Made
// for a grid of `grid_cells` cells, it takes no more than that grid needs:
// pieces no larger than the grid, no workers for a grid of fewer than 32
// pieces, never more workers than it has pieces. It serves any grid all
// the same (made for a smaller one, it reads a larger one in smaller
// pieces). Throws std::bad_alloc when it cannot be allocated, so run
// control makes it before it opens, and so truncates, the output file.
class conversion_memory {
public:
    explicit conversion_memory(std::int64_t grid_cells = ANY_GRID,
                               unsigned workers = WORKERS_FOR_USABLE_CPUS);
    ~conversion_memory();
    conversion_memory(const conversion_memory&) = delete;
    conversion_memory& operator=(const conversion_memory&) = delete;

private:
    friend conversion_result convert_cells(grid_reader& in, xyz_writer& out,
                                           const grid_header& header,
                                           progress_observer& progress,
                                           conversion_memory& memory);
    std::unique_ptr<piece_pool> pieces_;
};

// Reads the cells from `in` (standing right after the header, which set
// how many the reader reads) and writes a line to `out` for each cell
// whose value is greater than nodata, in file order, and at the end what
// `out` still holds. The grid is cut into
// pieces of consecutive cells whose lines are made on the worker threads
// and written in order; `progress` is told of the rows whose lines have
// been handed to the file. Stops at the first incomplete record or
// failed write, or after the write it is making once `progress` asks it
// to stop (the texts of consecutive pieces done at once go out in one);
// the lines of the cells before it stay in the output. It
// allocates only what it can go on without: the x texts of the grid's
// columns (up to 16 MiB of them, 16 or 64 bytes each; without them x is
// converted in every line) and the worker threads (without them the pieces
// are made on the calling thread).
conversion_result convert_cells(grid_reader& in, xyz_writer& out, const grid_header& header,
                                progress_observer& progress, conversion_memory& memory);

}  // namespace kovelmar
