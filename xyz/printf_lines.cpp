#include "xyz/printf_lines.h"

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "decimal/number_format.h"

namespace kovelmar {

// The line gives the value NUMBER_ROOM bytes and its line end after them,
// so snprintf's closing NUL always has room.
char* printf_values::write(char* out, float value) const {
    const int length =
        std::snprintf(out, NUMBER_ROOM + 1, conversion.text, static_cast<double>(value));
    assert(length > 0 && static_cast<std::size_t>(length) <= LONGEST_VALUE);
    return out + length;
}

// Made in a buffer with room for any coordinate, then copied into the
// text's bytes, the length in the last, as make_coordinate_text does.
template <class Text>
Text printf_coordinate_text(double value, int decimals) {
    char text[128] = {};
    const int length = decimals == GENERAL_COORDINATES
                           ? std::snprintf(text, sizeof text, "%g\t", value)
                           : std::snprintf(text, sizeof text, "%.*f\t", decimals, value);
    assert(length > 0 && static_cast<std::size_t>(length) < Text::SIZE);
    Text coordinate;
    std::memcpy(coordinate.text, text, Text::SIZE - 1);
    coordinate.text[Text::SIZE - 1] = static_cast<char>(length);
    return coordinate;
}
template coordinate_text printf_coordinate_text(double value, int decimals);
template wide_coordinate_text printf_coordinate_text(double value, int decimals);

}  // namespace kovelmar
