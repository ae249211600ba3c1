// The formats of a data line: the table that the first character of the
// decimal-places argument picks from, as widths, precisions and styles.
#pragma once

#include <cstddef>

namespace kovelmar {

inline constexpr std::size_t LINE_FORMAT_SIZE = 30;

// How the value column of a data line is converted, as printf would
// with "%<width>.<precision><style>".
enum class value_style : char {
    fixed = 'f',    // %f: `precision` decimals
    general = 'g',  // %g: `precision` significant digits
};

// The format of one data line, one row of the table that the first
// character of the decimal-places argument selects.
struct line_format {
    int width;      // minimum width of the value, padded on the left; 0: none
    int precision;  // -1: printf's default (six significant digits)
    value_style style;
};

// How x and y of a data line are written: printf's %g by default, or, on
// request, %.<decimals>f (0 to MAX_XY_DECIMALS decimals), which keeps every
// digit a projected grid's coordinates need.
inline constexpr int GENERAL_COORDINATES = -1;
struct coordinate_format {
    int decimals = GENERAL_COORDINATES;
};

// Picks the data-line format for the first character of the
// decimal-places argument: '0'..'8' fixed-point with that many decimals,
// '9' general with nine significant digits, anything else plain %g.
line_format select_line_format(char digit);

// A line format as printf's conversion of the value column, for example
// "%6.2f" or "%g", made from the table's width, precision and style: for
// the reference build and the tests, which hand it to printf as its
// format. The program's own lines never take a format made at run time.
struct printf_format {
    char text[LINE_FORMAT_SIZE];
};
printf_format printf_value_conversion(const line_format& format);
// The printf format of a whole data line, the value's conversion after
// the coordinates' "%g\t%g\t", for example "%g\t%g\t%6.2f\n".
printf_format printf_format_of(const line_format& format);

}  // namespace kovelmar
