#include "conversion/pieces.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "conversion/nodata_scan.h"
#include "system/memory_pages.h"
#include "xyz/data_line.h"

namespace kovelmar {
namespace {

// A run of nodata cells this long or longer at the start of a piece (found
// within the records the reader has at hand, so nearly always) is a piece
// of its own: its cells are not copied and no worker looks at them again.
// It ends at the first cell with data, or after GAP_MAX_CELLS cells so that
// the rows of an empty grid are still reported as it is read.
constexpr std::size_t GAP_MIN_CELLS = PIECE_CELLS;
constexpr std::size_t GAP_MAX_CELLS = 64 * PIECE_CELLS;

// The pieces a pool with workers has beyond one a worker: the reading
// thread's, and those whose lines wait to be written or are held to go
// out together (a write group takes some six pieces of a dense grid).
// With only two beyond, two and four CPUs waited for free pieces; with
// eight a dense grid took 0.77 of the time on two CPUs, 0.86 on four and
// the same on 15.
constexpr std::size_t PIECES_BEYOND_WORKERS = 8;

// Past the cells' share, the room of one line of the widest coordinates,
// so that a piece always has room for a line.
std::size_t text_room_of(std::size_t capacity) {
    return TEXT_PER_CELL * capacity + line_room<wide_coordinate_text>;
}

}  // namespace

piece_pool::piece_pool(unsigned worker_count, std::size_t piece_capacity)
    : workers(worker_count),
      count(workers == 0 ? 1 : std::size_t{workers} + PIECES_BEYOND_WORKERS),
      capacity(piece_capacity),
      cells(new float[count * capacity]),
      text(new char[count * text_room_of(capacity)]),
      pieces(new piece[count]),
      joined_room(capacity < PIECE_CELLS ? 0 : JOINED_TEXT_ROOM),
      joined(new char[joined_room]) {
    assert(capacity >= 1 && capacity <= PIECE_CELLS);
    const std::size_t text_room = text_room_of(capacity);
    // The cells and the joined room in memory from the start: every piece
    // fills its cells. The text rooms come in as the lines fill them, on
    // the threads that make the lines: a piece's lines take a third of
    // its room in most grids, and bringing in all of them on the reading
    // thread (7.9 MB for 16 pieces) held back the first piece of every
    // run on 15 CPUs by 2 ms.
    touch_pages(cells.get(), count * capacity * sizeof(float));
    touch_pages(joined.get(), joined_room);
    for (std::size_t k = 0; k < count; ++k) {
        pieces[k].cells = cells.get() + k * capacity;
        pieces[k].text = text.get() + k * text_room;
        pieces[k].capacity = capacity;
        pieces[k].text_room = text_room;
    }
}

read_result read_piece(grid_reader& in, piece& p, std::int64_t left, float nodata,
                       piece_reading reading) {
    p.count = 0;
    p.gap = false;
    const std::size_t most = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(GAP_MAX_CELLS)));
    const std::size_t copied_most = std::min(most, p.capacity);
    while (p.count < (p.gap ? most : copied_most)) {
        std::size_t count;
        if (!p.gap && in.drained() && reading == piece_reading::straight) {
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
        const float* records;
        const read_result read = in.available(records, count);
        if (read != read_result::ok) {
            return read;
        }
        if (p.count == 0 || p.gap) {
            const std::size_t end = std::min(count, most - p.count);
            const std::size_t nodata_run = next_cell_with_data(records, 0, end, nodata);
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
        std::memcpy(p.cells + p.count, records, count * sizeof(float));
        in.take(count);
        p.count += count;
    }
    return read_result::ok;
}

}  // namespace kovelmar
