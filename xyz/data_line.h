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
// that it can go into many lines.
struct coordinate_text {
    double value;
    char text[16];  // the text, then unused bytes; text[15] holds the length
};
coordinate_text make_coordinate_text(double value);

// One line at most: two coordinates with their tabs (copied as 16 bytes
// each), the value and the line end.
inline constexpr std::size_t MAX_LINE_LENGTH =
    2 * sizeof(coordinate_text::text) + MAX_NUMBER_LENGTH + LINE_END_LENGTH;

// A coordinate and its tab: its text copied (`out` needs 16 bytes of
// room), or its value converted in place.
inline char* put_coordinate(char* out, const coordinate_text& coordinate) {
    std::memcpy(out, coordinate.text, sizeof coordinate.text);
    return out + static_cast<unsigned char>(coordinate.text[sizeof coordinate.text - 1]);
}
inline char* put_coordinate(char* out, double coordinate) {
    out = format_coordinate(out, coordinate);
    *out++ = '\t';
    return out;
}

// One data line, "x<TAB>y<TAB>value" and the line end, at `at`, which needs
// MAX_LINE_LENGTH bytes of room; returns its end. `Values` is a writer of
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
