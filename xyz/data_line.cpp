#include "xyz/data_line.h"

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kovelmar {
namespace {

// Where the length of a coordinate's text is kept: after the longest text,
// 13 characters of %g and a tab.
constexpr std::size_t COORDINATE_LENGTH_AT = 15;

// A coordinate's text written into `slot` of an array; the conversion may
// run into the COORDINATE_TEXT_SPARE slots after it.
constexpr std::size_t COORDINATE_TEXT_SPARE = 2;
void write_coordinate_text(coordinate_text* slot, double value) {
    static_assert(sizeof slot->text + COORDINATE_TEXT_SPARE * sizeof(coordinate_text) >=
                      MAX_NUMBER_LENGTH,
                  "the room a conversion needs");
    slot->value = value;
    // Bytes of the array from the text on: the conversion may run into the
    // spare slots.
    char* const text = reinterpret_cast<char*>(slot) + offsetof(coordinate_text, text);
    char* end = format_coordinate(text, value);
    *end++ = '\t';
    const std::size_t length = static_cast<std::size_t>(end - text);
    assert(length <= COORDINATE_LENGTH_AT);
    text[COORDINATE_LENGTH_AT] = static_cast<char>(length);
}

}  // namespace

coordinate_text make_coordinate_text(double value) {
    coordinate_text slots[1 + COORDINATE_TEXT_SPARE] = {};
    write_coordinate_text(slots, value);
    return slots[0];
}

#ifdef KOVELMAR_PRINTF_FORMATTER

char* put_data_line(char* at, const coordinate_text& x, const coordinate_text& y, float value,
                    const printf_values& values) {
    const int length = std::snprintf(at, MAX_LINE_LENGTH, values.format.text, x.value, y.value,
                                     static_cast<double>(value));
    assert(length > 0 && static_cast<std::size_t>(length) < MAX_LINE_LENGTH &&
           at[length - 1] == '\n');
    std::memcpy(at + length - 1, LINE_END, LINE_END_LENGTH);
    return at + length - 1 + LINE_END_LENGTH;
}

char* put_data_line(char* at, double x, const coordinate_text& y, float value,
                    const printf_values& values) {
    coordinate_text x_text{};
    x_text.value = x;
    return put_data_line(at, x_text, y, value, values);
}

#endif

}  // namespace kovelmar
