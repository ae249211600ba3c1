#include "xyz/line_format.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "decimal/number_format.h"

namespace kovelmar {
namespace {

// The data-line formats, indexed by the decimal-places character; every
// other character takes GENERAL_LINE_FORMAT. Row '9' is general format
// with nine significant digits, not fixed-point.
constexpr line_format LINE_TEMPLATES[] = {
    {6, 0, value_style::fixed},    // '0': %6.0f
    {6, 1, value_style::fixed},    // '1': %6.1f
    {6, 2, value_style::fixed},    // '2': %6.2f
    {6, 3, value_style::fixed},    // '3': %6.3f
    {6, 4, value_style::fixed},    // '4': %6.4f
    {7, 5, value_style::fixed},    // '5': %7.5f
    {8, 6, value_style::fixed},    // '6': %8.6f
    {9, 7, value_style::fixed},    // '7': %9.7f
    {10, 8, value_style::fixed},   // '8': %10.8f
    {10, 9, value_style::general}, // '9': %10.9g
};
constexpr line_format GENERAL_LINE_FORMAT = {0, -1, value_style::general};  // %g

constexpr bool table_widths_fit() {
    for (const line_format& format : LINE_TEMPLATES) {
        if (format.width > MAX_PADDED_WIDTH) {
            return false;
        }
    }
    return GENERAL_LINE_FORMAT.width <= MAX_PADDED_WIDTH;
}
static_assert(table_widths_fit(), "the conversions pad to at most MAX_PADDED_WIDTH characters");

}  // namespace

line_format select_line_format(char digit) {
    return (digit >= '0' && digit <= '9') ? LINE_TEMPLATES[digit - '0'] : GENERAL_LINE_FORMAT;
}

printf_format printf_format_of(const line_format& format) {
    // "%g\t%g\t%", the width, "." and the precision, the style, "\n": 16
    // characters at most. A zero printed with no digits ("%.0d") leaves out
    // a width of 0; a precision of -1 (the default) leaves out the point
    // and the digit.
    assert(format.width >= 0 && format.width < 100 && format.precision < 10);
    printf_format result{};
    const int has_precision = format.precision >= 0 ? 1 : 0;
    std::snprintf(result.text, sizeof result.text, "%%g\t%%g\t%%%.0d%.*s%.*d%c\n", format.width,
                  has_precision, ".", has_precision, has_precision != 0 ? format.precision : 0,
                  static_cast<char>(format.style));
    return result;
}

printf_format printf_value_conversion(const line_format& format) {
    // The line's format less the coordinates' "%g\t%g\t" before the value
    // and the "\n" after it.
    const printf_format line = printf_format_of(format);
    constexpr std::size_t COORDINATES = sizeof "%g\t%g\t" - 1;
    const std::size_t length = std::strlen(line.text) - COORDINATES - 1;
    printf_format value{};
    std::memcpy(value.text, line.text + COORDINATES, length);
    return value;
}

}  // namespace kovelmar
