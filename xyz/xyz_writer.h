// The ASCII x-y-z file: six ARC/Info-style header lines, then one
// "x<TAB>y<TAB>value" line per cell with data.
//
// xyz/ holds the text file: the table of data-line formats
// (line_format), the value column's conversion for each format
// (value_writers.h), the data lines made in a piece's text (data_line),
// and here the writer that hands the header block and the lines to the
// file.
#pragma once

#include <cstddef>

#include "decimal/number_format.h"
#include "grid/grid_header.h"
#include "system/file.h"
#include "system/line_end.h"
#include "xyz/line_format.h"

namespace kovelmar {

// Writes the x-y-z file: the header block, then text that is already made
// of whole data lines, in whole blocks (a piece's text), each handed to
// the system in one write, so that the file needs no buffer of its own.
// The header block is held until the first lines go out (or flush()), so
// that it goes out with them and a failed write is met where the lines
// are. Every write to the file is checked; once one fails, nothing more
// is written and every later call returns false, and a regular file is
// cut back to the end of the last whole line it holds, so that no cut
// line reads as a number. It allocates nothing.
class xyz_writer {
public:
    xyz_writer(file& out, const line_format& format, coordinate_format coordinates = {});
    xyz_writer(const xyz_writer&) = delete;
    xyz_writer& operator=(const xyz_writer&) = delete;

    // The format of the data lines: their value column, and x and y.
    const line_format& format() const { return format_; }
    coordinate_format coordinates() const { return coordinates_; }

    // The six header lines, from the floats of the header: held, to go out
    // with the first lines. With %.Nf coordinates, the corner and the cell
    // size are written with nine significant digits, which give every
    // float back, so that neither is cut to N decimals.
    void hold_header_block(const grid_header& header);

    // Hands the data lines of `count` texts to the file, in order, in one
    // write where the system gathers them, after the header block if that
    // is still held.
    bool write_lines(const byte_span* texts, std::size_t count);

    // Hands the file what is held (the header block of a grid without data
    // lines); at the end of the lines.
    bool flush();

    // Whether every write so far succeeded.
    bool good() const { return !failed_; }

    // Why the failed write failed: the system's errno, WROTE_NOTHING
    // (system/file.h), or 0 when the system gave no reason.
    int error() const { return error_; }

private:
    bool write(const byte_span* texts, std::size_t count);

    // Six lines of a key padded to KEY_WIDTH characters, a number and a
    // line end.
    static constexpr std::size_t KEY_WIDTH = 13;
    static constexpr std::size_t HEADER_ROOM = 6 * (KEY_WIDTH + NUMBER_ROOM + LINE_END_LENGTH);

    file& out_;
    line_format format_;
    coordinate_format coordinates_;
    bool failed_ = false;
    int error_ = 0;
    char header_[HEADER_ROOM];
    std::size_t header_size_ = 0;  // held, not yet handed to the file
};

}  // namespace kovelmar
