#include "xyz/data_line.h"

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kovelmar {

// The text is made in a buffer with the room a conversion needs, then
// copied into the coordinate's 16 bytes.
coordinate_text make_coordinate_text(double value) {
    char text[NUMBER_ROOM + 1] = {};
    char* end = format_coordinate(text, value);
    *end++ = '\t';
    const auto length = static_cast<std::size_t>(end - text);
    assert(length <= LONGEST_COORDINATE + 1);
    coordinate_text coordinate;
    std::memcpy(coordinate.text, text, COORDINATE_TEXT_SIZE - 1);
    coordinate.text[COORDINATE_TEXT_SIZE - 1] = static_cast<char>(length);
#ifdef KOVELMAR_PRINTF_FORMATTER
    coordinate.value = value;
#endif
    return coordinate;
}

#ifdef KOVELMAR_PRINTF_FORMATTER

char* put_data_line(char* at, const coordinate_text& x, const coordinate_text& y, float value,
                    const printf_values& values) {
    const int length = std::snprintf(at, LINE_ROOM, values.format.text, x.value, y.value,
                                     static_cast<double>(value));
    assert(length > 0 && static_cast<std::size_t>(length) < LINE_ROOM &&
           at[length - 1] == '\n');
    std::memcpy(at + length - 1, LINE_END, LINE_END_LENGTH);
    return at + length - 1 + LINE_END_LENGTH;
}

char* put_data_line(char* at, double x, const coordinate_text& y, float value,
                    const printf_values& values) {
    return put_data_line(at, make_coordinate_text(x), y, value, values);
}

#endif

}  // namespace kovelmar
