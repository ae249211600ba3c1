// The data lines of the x-y-z file, "x<TAB>y<TAB>value" and the line end,
// made straight into a piece's text: the coordinates formatted once and
// copied into many lines, the value converted in its line.
#pragma once

#include <cstddef>
#include <cstring>

#include "decimal/number_format.h"
#include "system/line_end.h"
#include "xyz/line_format.h"

namespace kovelmar {

// A coordinate of a data line, formatted once (with the tab after it) so
// that it can go into many lines, and copied whole: `Size` bytes, the text,
// then unused bytes, the last holding the length.
template <std::size_t Size>
struct basic_coordinate_text {
    static constexpr std::size_t SIZE = Size;
    char text[Size];
};

// The texts of %g coordinates, and of %.Nf ones where every coordinate of
// the grid fits: 16 bytes, one move.
inline constexpr std::size_t COORDINATE_TEXT_SIZE = 16;
using coordinate_text = basic_coordinate_text<COORDINATE_TEXT_SIZE>;
static_assert(LONGEST_COORDINATE + 1 < COORDINATE_TEXT_SIZE,
              "a coordinate, its tab and its length");
coordinate_text make_coordinate_text(double value);

// The texts of %.Nf coordinates of any grid: 64 bytes.
using wide_coordinate_text = basic_coordinate_text<64>;
static_assert(LONGEST_FIXED_COORDINATE + 1 < wide_coordinate_text::SIZE,
              "the longest %.9f coordinate, its tab and its length");

// The longest %.<decimals>f text, its tab included, of a coordinate whose
// magnitude is at most `bound`: the sign, the whole digits (one more where
// rounding carries into the next power of ten) and the decimals.
std::size_t fixed_coordinate_room(double bound, int decimals);

// printf("%.*f", decimals, value) and its tab as a `Text`; the text must
// fit (fixed_coordinate_room says whether it does).
template <class Text>
Text make_fixed_coordinate_text(double value, int decimals);
extern template coordinate_text make_fixed_coordinate_text(double value, int decimals);
extern template wide_coordinate_text make_fixed_coordinate_text(double value, int decimals);

// The room a data line may be made in: two coordinates with their tabs
// (each copied whole), the value's room and the line end. The longest
// line of %g coordinates is 78 bytes (79 with CR LF): two coordinates of
// 13 characters and their tabs, and the longest value.
template <class Text>
inline constexpr std::size_t line_room = 2 * Text::SIZE + NUMBER_ROOM + LINE_END_LENGTH;
inline constexpr std::size_t LONGEST_LINE =
    2 * (LONGEST_COORDINATE + 1) + LONGEST_VALUE + LINE_END_LENGTH;
inline constexpr std::size_t LINE_ROOM = line_room<coordinate_text>;
static_assert(LINE_ROOM >= LONGEST_LINE, "room for the longest line");
static_assert(line_room<wide_coordinate_text> >=
                  2 * (LONGEST_FIXED_COORDINATE + 1) + LONGEST_VALUE + LINE_END_LENGTH,
              "room for the longest line of %.9f coordinates");

// A coordinate and its tab: its text copied (`out` needs Size bytes of
// room), or its value converted in place as %g.
template <std::size_t Size>
inline char* put_coordinate(char* out, const basic_coordinate_text<Size>& coordinate) {
    std::memcpy(out, coordinate.text, Size);
    return out + static_cast<unsigned char>(coordinate.text[Size - 1]);
}
inline char* put_coordinate(char* out, double coordinate) {
    out = format_coordinate(out, coordinate);
    *out++ = '\t';
    return out;
}

// One data line, "x<TAB>y<TAB>value" and the line end, at `at`, which needs
// line_room<Y> bytes of room; returns its end. `Values` is a writer of
// value_writers.h; x comes as its text (of y's type) or as its value
// (double), to be converted in the line as %g.
template <class X, class Y, class Values>
char* put_data_line(char* at, const X& x, const Y& y, float value, const Values& values) {
    at = put_coordinate(at, x);
    at = put_coordinate(at, y);
    at = values.write(at, value);
    std::memcpy(at, LINE_END, LINE_END_LENGTH);
    return at + LINE_END_LENGTH;
}

}  // namespace kovelmar
