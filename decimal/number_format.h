// The exact number conversions of the x-y-z file. Each writes the same
// bytes as C's printf with the same conversion in the "C" locale and
// returns the end of what it wrote. No terminating NUL is written. The
// caller must give NUMBER_ROOM bytes of room: bytes past the returned end
// may be overwritten.
//
// decimal/ holds one file an algorithm: the coordinates' %g of a double
// (coordinate_format.cpp) and their %.Nf (fixed_coordinate_format.cpp),
// and the value columns' %g, %10.9g and %W.Pf of a float
// (general_value_format.h, nine_digit_format.h, fixed_point_format.h),
// inline so that the cell loop compiles them into
// itself once a format; printf's %g of a float at any precision
// (general_float_format.h) and the layout of six significant digits
// (six_digit_layout.h) that they share; and the steps under them all, by
// kind: integer steps, float parts and decimal exponents, digit text and
// layout.
#pragma once

#include <cstddef>

namespace kovelmar {

// The longest texts: a value, the largest float with eight decimals
// ("-340282346638528859811704183484516925440.00000000"); a coordinate, %g
// with an exponent of three digits ("-1.23457e-300").
inline constexpr std::size_t LONGEST_VALUE = 49;
inline constexpr std::size_t LONGEST_COORDINATE = 13;

// The room a conversion may write into, which is more than its text: the
// layouts store whole words of eight digits and pad with one store of 16
// bytes, past the end of a shorter text.
inline constexpr std::size_t NUMBER_ROOM = 64;
static_assert(NUMBER_ROOM >= LONGEST_VALUE + 8, "a word stored past the longest text");

// The widest padding the value conversions support: a text shorter than
// that fits the one 16-byte move that pads it.
inline constexpr int MAX_PADDED_WIDTH = 15;

// printf("%g", value): six significant digits of a double, as the
// coordinates of a data line are written.
char* format_coordinate(char* out, double value);

// The most decimals x and y can be asked for, and the longest coordinate
// with them: the largest centre a grid of floats can have (the largest
// float and half of it) with nine decimals
// ("-510423519957793289717556275226775388160.000000000").
inline constexpr int MAX_XY_DECIMALS = 9;
inline constexpr std::size_t LONGEST_FIXED_COORDINATE = 50;
static_assert(NUMBER_ROOM >= LONGEST_FIXED_COORDINATE, "room for the longest coordinate");

// printf("%.*f", decimals, value), decimals 0 to MAX_XY_DECIMALS: x and y
// of a data line with a fixed number of decimals, on request.
char* format_fixed_coordinate(char* out, double value, int decimals);

}  // namespace kovelmar
