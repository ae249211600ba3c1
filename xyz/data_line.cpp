#include "xyz/data_line.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "portable/compiler.h"

namespace kovelmar {
namespace {

// The text from `text` to `end`, its tab included, as a `Text`: copied
// into its bytes, the length in the last.
template <class Text>
Text coordinate_text_of(const char* text, const char* end) {
    const auto length = static_cast<std::size_t>(end - text);
    assert(length < Text::SIZE);
    Text coordinate;
    std::memcpy(coordinate.text, text, Text::SIZE - 1);
    coordinate.text[Text::SIZE - 1] = static_cast<char>(length);
    return coordinate;
}

}  // namespace

// The text is made in a buffer with the room a conversion needs, then
// copied into the coordinate's bytes.
coordinate_text make_coordinate_text(double value) {
    char text[NUMBER_ROOM + 1] = {};
    char* end = format_coordinate(text, value);
    *end++ = '\t';
    return coordinate_text_of<coordinate_text>(text, end);
}

// Never inlined: made once a column or a row, it would only make the
// loops that call it larger.
template <class Text>
KOVELMAR_NOINLINE Text make_fixed_coordinate_text(double value, int decimals) {
    char text[NUMBER_ROOM + 1] = {};
    char* end = format_fixed_coordinate(text, value, decimals);
    *end++ = '\t';
    return coordinate_text_of<Text>(text, end);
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

}  // namespace kovelmar
