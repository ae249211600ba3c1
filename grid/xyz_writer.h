// Writing the ASCII x-y-z file: six ARC/Info-style header lines, then one
// "x<TAB>y<TAB>value" line per cell with data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "grid/grid_reader.h"
#include "grid/number_format.h"

namespace kovelmar {

inline constexpr std::size_t LINE_FORMAT_SIZE = 30;

// The printf format of one data line, expanded from the template table.
struct line_format {
    char text[LINE_FORMAT_SIZE] = {};
};

// Picks the data-line format for the first character of the
// decimal-places argument: '0'..'8' fixed-point with that many decimals,
// '9' general with nine significant digits, anything else plain %g.
line_format select_line_format(char digit);

// The value column of a data line as a line_format asks for it, parsed
// once: the conversion, padded on the left to its minimum width.
class value_column {
public:
    explicit value_column(const line_format& format);
    // Writes the padded value; `out` needs MAX_NUMBER_LENGTH bytes of room
    // (bytes past the returned end may be overwritten).
    char* write(char* out, float value) const;

private:
    float_converter convert_;
    int width_;
};

// Writes the six header lines. Returns false when the stream reports an error.
bool write_header_block(std::FILE* out, const grid_header& header);

// Writes data lines in the layout of a line_format, through a fixed-size
// buffer that goes to the stream in large blocks. The formatted x of recent
// columns and the y of the current row are kept, so a line mostly costs the
// conversion of its value. Memory is fixed when the writer is made.
class xyz_writer {
public:
    xyz_writer(std::FILE* out, const line_format& format);
    ~xyz_writer();
    xyz_writer(const xyz_writer&) = delete;
    xyz_writer& operator=(const xyz_writer&) = delete;

    // Writes one data line: x, y and the value (a float widened to double
    // by the format). `column` only picks the cache slot for x; any number
    // gives the same output. Returns false once a write to the stream fails.
    bool write_data_line(std::int32_t column, double x, double y, float value);

    // Hands everything buffered to the stream. Returns false when any write
    // to the stream has failed.
    bool flush();

private:
    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace kovelmar
