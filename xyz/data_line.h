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

// A coordinate of a data line, formatted once (%g and the tab after it) so
// that it can go into many lines: 16 bytes, copied whole.
inline constexpr std::size_t COORDINATE_TEXT_SIZE = 16;
struct coordinate_text {
    char text[COORDINATE_TEXT_SIZE];  // the text, then unused bytes; the last holds the length
#ifdef KOVELMAR_PRINTF_FORMATTER
    double value;  // what the reference build hands to printf
#endif
};
static_assert(LONGEST_COORDINATE + 1 < COORDINATE_TEXT_SIZE,
              "a coordinate, its tab and its length");
coordinate_text make_coordinate_text(double value);

// The room a data line may be made in: two coordinates with their tabs
// (each copied as 16 bytes), the value's room and the line end. The
// longest line is 78 bytes (79 with CR LF): two coordinates of 13
// characters and their tabs, and the longest value.
inline constexpr std::size_t LONGEST_LINE =
    2 * (LONGEST_COORDINATE + 1) + LONGEST_VALUE + LINE_END_LENGTH;
inline constexpr std::size_t LINE_ROOM = 2 * COORDINATE_TEXT_SIZE + NUMBER_ROOM + LINE_END_LENGTH;
static_assert(LINE_ROOM >= LONGEST_LINE, "room for the longest line");

// A coordinate and its tab: its text copied (`out` needs 16 bytes of
// room), or its value converted in place.
inline char* put_coordinate(char* out, const coordinate_text& coordinate) {
    std::memcpy(out, coordinate.text, COORDINATE_TEXT_SIZE);
    return out + static_cast<unsigned char>(coordinate.text[COORDINATE_TEXT_SIZE - 1]);
}
inline char* put_coordinate(char* out, double coordinate) {
    out = format_coordinate(out, coordinate);
    *out++ = '\t';
    return out;
}

// One data line, "x<TAB>y<TAB>value" and the line end, at `at`, which needs
// LINE_ROOM bytes of room; returns its end. `Values` is a writer of
// value_writers.h; x comes as its text (coordinate_text) or as its value
// (double), to be converted in the line.
template <class X, class Values>
char* put_data_line(char* at, const X& x, const coordinate_text& y, float value,
                    const Values& values) {
    at = put_coordinate(at, x);
    at = put_coordinate(at, y);
    at = values.write(at, value);
    std::memcpy(at, LINE_END, LINE_END_LENGTH);
    return at + LINE_END_LENGTH;
}

#ifdef KOVELMAR_PRINTF_FORMATTER
// The reference build: every data line through the C library's printf,
// from the values of the coordinates.
struct printf_values {
    printf_format format;
};
char* put_data_line(char* at, const coordinate_text& x, const coordinate_text& y, float value,
                    const printf_values& values);
char* put_data_line(char* at, double x, const coordinate_text& y, float value,
                    const printf_values& values);
#endif

}  // namespace kovelmar
