// Exact number conversions for the x-y-z writer. Each writes the same bytes
// as C's printf with the same conversion in the "C" locale and returns the
// end of what it wrote. No terminating NUL is written. The caller must give
// MAX_NUMBER_LENGTH bytes of room: bytes past the returned end may be
// overwritten.
//
// One file each: coordinate_format.cpp, and for the values
// general_value_format, nine_digit_format and fixed_point_format, whose
// headers hold the inline code the cell loop compiles once a format
// (value_writers.h); printf's %g of a float is general_float_format.h, and
// the steps they all share are in decimal_digits.h and decimal_digits.cpp.
#pragma once

#include <cstddef>

namespace kovelmar {

// Room any of the conversions below may need: the largest float with eight
// decimals is 49 characters, a float in %.9g at most 15.
inline constexpr std::size_t MAX_NUMBER_LENGTH = 64;

// printf("%g", value): six significant digits of a double, as the
// coordinates of a data line are written.
char* format_coordinate(char* out, double value);

// printf("%g", value) of a float widened to double, as the value of a
// data line is written in the default format.
char* format_general_value(char* out, float value);

// The widest padding the conversions below support: a text shorter than
// that fits the one 16-byte move that pads it.
inline constexpr int MAX_PADDED_WIDTH = 15;

// Conversions of a float widened to double, as a value column asks for
// them: padded on the left with spaces to `width`, 0 (none) to
// MAX_PADDED_WIDTH.
using float_converter = char* (*)(char* out, float value, int width);
// printf("%*g", width, value).
char* format_general_value_padded(char* out, float value, int width);
// printf("%*.9g", width, value).
char* format_nine_digits(char* out, float value, int width);
// printf("%*.*f", width, precision, value) with precision 0 to 8.
float_converter fixed_float_converter(int precision);

}  // namespace kovelmar
