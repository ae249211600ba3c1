#include "xyz/line_format.h"

#include <cassert>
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

printf_format printf_value_conversion(const line_format& format) {
    // "%", the width where there is one, "." and the precision where it is
    // not the default, then the style: "%g", "%6.2f", "%10.9g".
    assert(format.width >= 0 && format.width < 100 && format.precision < 10);
    printf_format result{};
    char* out = result.text;
    *out++ = '%';
    if (format.width >= 10) {
        *out++ = static_cast<char>('0' + format.width / 10);
    }
    if (format.width > 0) {
        *out++ = static_cast<char>('0' + format.width % 10);
    }
    if (format.precision >= 0) {
        *out++ = '.';
        *out++ = static_cast<char>('0' + format.precision);
    }
    *out = static_cast<char>(format.style);
    return result;
}

printf_format printf_format_of(const line_format& format) {
    // The coordinates' "%g\t%g\t", the value's conversion and the line end.
    constexpr char COORDINATES[] = "%g\t%g\t";
    printf_format result{};
    std::memcpy(result.text, COORDINATES, sizeof COORDINATES - 1);
    const printf_format value = printf_value_conversion(format);
    const std::size_t length = std::strlen(value.text);
    std::memcpy(result.text + sizeof COORDINATES - 1, value.text, length);
    result.text[sizeof COORDINATES - 1 + length] = '\n';
    return result;
}

}  // namespace kovelmar
