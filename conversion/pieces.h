// The pieces a grid is converted in: runs of consecutive cells read
// straight into a fixed pool, each with room for the text of its lines,
// and the gaps, long runs of nodata that are only counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "grid/grid_reader.h"
#include "pipeline/ordered_pipeline.h"

namespace kovelmar {

// A piece: this many consecutive cells of the grid at most (it may begin
// and end inside a row; fewer in a grid that has fewer), and room for the
// text of their lines: 64 bytes a cell, more than the lines of any real
// grid need, and one line's room. A piece whose lines do not fit is
// finished by the thread that writes it.
inline constexpr std::size_t PIECE_CELLS = 8192;
inline constexpr std::size_t TEXT_PER_CELL = 64;

// The room where the short texts of consecutive pieces are joined, so that
// thinly scattered data goes to the file in a few large writes instead of
// one write of a line or two a piece.
inline constexpr std::size_t JOINED_TEXT_ROOM = 16384;

// The texts of consecutive pieces whose lines are made by the time the
// oldest of them is written go to the file in one write, while they take
// less than this many bytes (the write of the last one may pass it): a
// new file takes writes of a piece's 170 KiB a fifth slower than writes
// of a MiB.
inline constexpr std::size_t WRITE_GROUP_BYTES = std::size_t{1} << 20;

class piece_work;
struct piece;

// Where the lines of the pieces go once they are made, a piece at a time in
// the grid's order, as a pipeline_job's finish() (it may hold a piece's
// text while `next_done`, or stop the conversion).
class piece_sink {
public:
    virtual finish_result take(piece& p, bool next_done) noexcept = 0;

protected:
    ~piece_sink() = default;
};

// A piece of the grid, the job that makes the text of its lines: up to
// PIECE_CELLS consecutive cells copied into `cells`, or a gap, a longer run
// of nodata cells that is only counted.
struct piece final : pipeline_job {
    float* cells;              // `capacity` of them
    char* text;                // `text_room` bytes
    std::size_t capacity = 0;  // the cells a piece holds
    std::size_t text_room = 0;
    const piece_work* work = nullptr;  // how the conversion makes lines
    piece_sink* sink = nullptr;        // where they go
    std::int64_t first = 0;     // the index in the grid of cells[0]
    std::size_t count = 0;      // cells in the piece
    bool gap = false;           // all of them nodata, none copied into `cells`
    std::size_t from = 0;       // the first cell whose line is to be made
    std::size_t to = 0;         // after a run: the first cell whose line is not made
    std::size_t text_size = 0;  // after a run: the bytes of text made
    // Cells set aside in the file (grid_reader::reserve), `count` of them
    // at `source_offset`, not read yet: run() reads them first, on the
    // thread that runs it, and where fewer come leaves `count` at those
    // that came and `read_status` at what stopped them.
    const grid_reader* source = nullptr;
    std::uint64_t source_offset = 0;
    read_result read_status = read_result::ok;

    void run() noexcept override;
    finish_result finish(bool next_done) noexcept override {
        return sink->take(*this, next_done);
    }
};

// The pieces of a conversion, one for each slot of its pipeline: eight
// more than the workers, or one without workers, and the room where short texts
// are joined (none for pieces of fewer than PIECE_CELLS cells: such a grid
// is one piece). All of their memory is allocated when the pool is made
// (std::bad_alloc if it cannot be had), and the cells brought in; the
// text rooms come in as lines fill them.
struct piece_pool {
    unsigned workers;
    std::size_t count;
    std::size_t capacity;  // cells a piece
    std::unique_ptr<float[]> cells;
    std::unique_ptr<char[]> text;
    std::unique_ptr<piece[]> pieces;
    std::size_t joined_room;
    std::unique_ptr<char[]> joined;

    // Pieces of `capacity` cells (1 to PIECE_CELLS) for `workers` workers.
    piece_pool(unsigned workers, std::size_t capacity);
};

// How the cells of a piece are read: straight into the piece (a read the
// size of a piece, no copy), or through the reader's larger buffer (a
// copy, and an eighth of the reads), which pays where the pieces hold so
// few lines that reading is most of their cost.
enum class piece_reading { straight, buffered };

// Reads the next cells into `p`, at most `left` of them: a gap when a run
// of nodata of a whole piece or more comes first, else up to the piece's
// capacity copied. On anything but read_result::ok, `p` holds the cells read
// before the end or the failure.
read_result read_piece(grid_reader& in, piece& p, std::int64_t left, float nodata,
                       piece_reading reading = piece_reading::straight);

}  // namespace kovelmar
