#include "xyz/data_line.h"

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "portable/compiler.h"

namespace kovelmar {
namespace {

// The text from `text` to `end`, its tab included, as a `Text`: copied
// into its bytes, the length in the last.
template <class Text>
Text coordinate_text_of(const char* text, const char* end, [[maybe_unused]] double value) {
    const auto length = static_cast<std::size_t>(end - text);
    assert(length < Text::SIZE);
    Text coordinate;
    std::memcpy(coordinate.text, text, Text::SIZE - 1);
    coordinate.text[Text::SIZE - 1] = static_cast<char>(length);
#ifdef KOVELMAR_PRINTF_FORMATTER
    coordinate.value = value;
#endif
    return coordinate;
}

}  // namespace

// The text is made in a buffer with the room a conversion needs, then
// copied into the coordinate's bytes.
coordinate_text make_coordinate_text(double value) {
    char text[NUMBER_ROOM + 1] = {};
    char* end = format_coordinate(text, value);
    *end++ = '\t';
    return coordinate_text_of<coordinate_text>(text, end, value);
}

// Never inlined: made once a column or a row, it would only make the
// loops that call it larger.
template <class Text>
KOVELMAR_NOINLINE Text make_fixed_coordinate_text(double value, int decimals) {
    char text[NUMBER_ROOM + 1] = {};
    char* end = format_fixed_coordinate(text, value, decimals);
    *end++ = '\t';
    return coordinate_text_of<Text>(text, end, value);
}
template coordinate_text make_fixed_coordinate_text(double value, int decimals);
template wide_coordinate_text make_fixed_coordinate_text(double value, int decimals);

std::size_t fixed_coordinate_room(double bound, int decimals) {
    assert(decimals >= 0 && decimals <= MAX_XY_DECIMALS);
    if (!(bound < 1e300)) {  // no bound, or none worth working out
        return LONGEST_FIXED_COORDINATE + 1;
    }
    // Whole digits of any magnitude up to `bound` rounded to `decimals`
    // places: a carry makes 9.99... into 10, so count those of bound + 1.
    std::size_t whole_digits = 1;
    for (double power = 10; power <= bound + 1; power *= 10) {
        ++whole_digits;
    }
    const std::size_t point_and_decimals =
        decimals > 0 ? 1 + static_cast<std::size_t>(decimals) : 0;
    const std::size_t sign = 1;
    const std::size_t tab = 1;
    const std::size_t room = sign + whole_digits + point_and_decimals + tab;
    return room < LONGEST_FIXED_COORDINATE + 1 ? room : LONGEST_FIXED_COORDINATE + 1;
}

#ifdef KOVELMAR_PRINTF_FORMATTER

template <class Text>
char* put_data_line(char* at, const Text& x, const Text& y, float value,
                    const printf_values& values) {
    constexpr std::size_t room = line_room<Text>;
    int length = values.xy_decimals == GENERAL_COORDINATES
                     ? std::snprintf(at, room, "%g\t%g\t", x.value, y.value)
                     : std::snprintf(at, room, "%.*f\t%.*f\t", values.xy_decimals, x.value,
                                     values.xy_decimals, y.value);
    length += std::snprintf(at + length, room - static_cast<std::size_t>(length),
                            values.value.text, static_cast<double>(value));
    assert(length > 0 && static_cast<std::size_t>(length) + LINE_END_LENGTH <= room);
    std::memcpy(at + length, LINE_END, LINE_END_LENGTH);
    return at + length + LINE_END_LENGTH;
}
template char* put_data_line(char* at, const coordinate_text& x, const coordinate_text& y,
                             float value, const printf_values& values);
template char* put_data_line(char* at, const wide_coordinate_text& x,
                             const wide_coordinate_text& y, float value,
                             const printf_values& values);

char* put_data_line(char* at, double x, const coordinate_text& y, float value,
                    const printf_values& values) {
    return put_data_line(at, make_coordinate_text(x), y, value, values);
}

#endif

}  // namespace kovelmar
