// Reading the binary fixed-format grid: a 48-byte header of twelve
// little-endian float32 records, then one float32 per cell, top row first.
//
// grid/ holds the binary grid: this reader, the header and its counts
// (grid_header.h), the centre of a cell (cell_centre.h), and how the
// conversion reports the rows it has done (progress.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "grid/grid_header.h"
#include "system/file.h"

namespace kovelmar {

// A grid whose number of cells is not known when its reader is made.
inline constexpr std::uint64_t ANY_CELLS = UINT64_MAX;

enum class read_result {
    ok,
    ended,   // the file ended before the record was complete
    failed,  // the system reported a read error
};

// Reads the header of the grid in `in`: exactly its twelve records (48
// bytes) and nothing after them, so that the file then stands at the
// first cell; decodes them as the cells are decoded and derives the
// counts. Read once, before the cells: `header` is only complete when the
// result is read_result::ok (ended: the file ended within the header).
read_result read_grid_header(file& in, grid_header& header);

// Reads the cells of a grid front to back through a fixed buffer that is
// filled by large reads, and hands out the complete records in file order.
// It never asks the file for more than the cells the header promises
// (expect_cells), so a grid that comes through a pipe is done as soon as
// its last cell has arrived, and whatever follows it stays in the pipe. A
// regular file whose reads at offsets go side by side (not on Windows) is
// read by offset from where it stands when the cells are promised, so
// that runs of its records may be set aside (reserve) and read later, in
// any order, on any thread (read_reserved); where it is left standing
// then is not said. Nothing else may read the file while the reader uses
// it.
// Memory is fixed when the reader is made (std::bad_alloc if it cannot be
// had).
class grid_reader {
public:
    // `in` stands at the first cell once the cells are promised
    // (read_grid_header has read the header, or will before
    // expect_cells). `cells`, when known, is how
    // many the grid holds, so that the buffer is no larger than the grid
    // needs; it reads any number of cells all the same.
    explicit grid_reader(file& in, std::uint64_t cells = ANY_CELLS);
    grid_reader(const grid_reader&) = delete;
    grid_reader& operator=(const grid_reader&) = delete;

    // The complete records read and not yet taken, decoded (at least one
    // when the result is read_result::ok). On anything else `count` is 0:
    // the file ended (a last record of 1 to 3 bytes is no record) or a read
    // failed, and every later call says the same.
    read_result available(const float*& records, std::size_t& count);
    // Takes the first `count` records of those available.
    void take(std::size_t count) { next_ += count; }
    // Whether every record read so far has been taken: read_into may go
    // next.
    bool drained() const { return next_ == end_; }
    // Reads up to `wanted` records straight into `records`, when drained()
    // (the cells of a piece need no copy through the buffer); `count` says
    // how many arrived. The results are available()'s: the end of the file
    // or a failed read shows with the records before it, as ok, and on the
    // next call.
    read_result read_into(float* records, std::size_t wanted, std::size_t& count);
    // The file holds `count` cells: those the header promises
    // (expected_cell_count), from where it stands now. Until this is said
    // the reader reads none.
    void expect_cells(std::uint64_t count);

    // Whether the file is read by offset: reserve() may be used.
    bool reads_by_offset() const { return by_offset_; }
    // Sets aside up to `wanted` of the next records without reading them,
    // when drained(), and says how many: as many as the file's size says
    // it holds (measured again where it seems to hold fewer), and none
    // once the promised cells are all taken or the file seems to end
    // there. The end itself is found by reading on (available, read_into).
    // They are to be read with read_reserved(), from `offset` on; the
    // reader goes on after them.
    std::size_t reserve(std::size_t wanted, std::uint64_t& offset);
    // Reads `count` records set aside at `offset` into `records`, on any
    // thread, while other reads go on; `arrived` says how many came. Not
    // read_result::ok when fewer came: the file ended or a read failed
    // (the file changed after it was measured, or the system failed).
    read_result read_reserved(std::uint64_t offset, float* records, std::size_t count,
                              std::size_t& arrived) const;

private:
    // Reads up to `wanted` records, no more than promised, into `records`.
    read_result read_records(float* records, std::size_t wanted, std::size_t& count);

    file& in_;
    std::size_t buffer_records_;
    std::unique_ptr<float[]> buffer_;
    std::size_t next_ = 0;  // first record not taken
    std::size_t end_ = 0;   // end of the records read
    read_result after_end_ = read_result::ok;  // what stopped the last fill
    std::uint64_t promised_ = 0;               // cells promised, not yet asked for
    bool by_offset_ = false;                   // a regular file, read by offset
    std::uint64_t offset_ = 0;                 // by offset: where the next read starts
    std::uint64_t size_ = 0;                   // by offset: the file's size as last measured
};

}  // namespace kovelmar
