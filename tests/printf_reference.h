// The reference the tests compare the conversions with: what printf
// writes in the "C" locale, as glibc writes it.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xyz/line_format.h"

namespace kovelmar_test {

// snprintf(conversion, value) as glibc's snprintf writes it, which is
// exact. Other C libraries are not always (MinGW's pads "%10.9g" before it
// drops trailing zeros, so 100000 comes out unpadded; and the Windows C
// runtime writes a NaN without its sign); there std::to_chars, which the
// standard defines as printf in the "C" locale, padded to the conversion's
// width. `conversion` is one of "%g", "%W.Pf", "%.Pf" and "%W.Pg".
inline std::string printf_text(const char* conversion, double value) {
    char text[128];
#if defined(__GLIBC__)
    std::snprintf(text, sizeof text, conversion, value);
    return text;
#else
    const char* p = conversion + 1;  // after '%'
    int width = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        width = width * 10 + (*p - '0');
    }
    int precision = 6;
    if (*p == '.') {
        precision = std::atoi(p + 1);
        p = std::strpbrk(p, "fg");
    }
    const std::to_chars_result result = std::to_chars(
        text, text + sizeof text, value,
        *p == 'f' ? std::chars_format::fixed : std::chars_format::general, precision);
    std::string converted(text, result.ptr);
    if (static_cast<int>(converted.size()) < width) {
        converted.insert(0, static_cast<std::size_t>(width) - converted.size(), ' ');
    }
    return converted;
#endif
}

// The conversion of a format's value column as printf writes it, for
// example "%6.2f": made from the format table (its texts are checked in
// xyz_writer_test), to be handed to printf_text as its format.
inline std::string value_conversion(const kovelmar::line_format& format) {
    return kovelmar::printf_value_conversion(format).text;
}

// The conversion of x and y as printf writes them: "%g", or "%.0f" to
// "%.9f".
inline std::string coordinate_conversion(kovelmar::coordinate_format coordinates) {
    if (coordinates.decimals == kovelmar::GENERAL_COORDINATES) {
        return "%g";
    }
    return "%." + std::to_string(coordinates.decimals) + "f";
}

}  // namespace kovelmar_test
