// Writing the ASCII x-y-z file: six ARC/Info-style header lines, then one
// "x<TAB>y<TAB>value" line per cell with data.
#pragma once

#include <cstddef>
#include <cstdio>

#include "grid/grid_reader.h"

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

// Writes the six header lines. Returns false when the stream reports an error.
bool write_header_block(std::FILE* out, const grid_header& header);

// Writes one data line. Returns false when the stream reports an error.
bool write_data_line(std::FILE* out, const line_format& format, double x, double y,
                     double value);

}  // namespace kovelmar
