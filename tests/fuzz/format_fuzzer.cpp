// Fuzzes the number conversions against snprintf: the first byte picks the
// value-column format, the next four are a float, the next eight a double
// for the coordinate %g, and the one after them the decimals (its value
// modulo 10) of the coordinate's %.Nf.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decimal/number_format.h"
#include "xyz/line_format.h"
#include "xyz/value_writers.h"

namespace {

void expect_same(const char* ours, const char* theirs, const char* conversion) {
    if (std::strcmp(ours, theirs) != 0) {
        std::fprintf(stderr, "%s: ours \"%s\", snprintf \"%s\"\n", conversion, ours, theirs);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + 4) {
        return 0;
    }
    const char digit = static_cast<char>('0' + data[0] % 11);  // '0'..'9' and ':' for %g
    char ours[kovelmar::NUMBER_ROOM + 1];
    char theirs[128];

    float value;
    std::memcpy(&value, data + 1, sizeof value);
    if (!std::isnan(value)) {
        // The program's own value conversion against printf's of the same
        // conversion, whose format is made from the format table.
        const kovelmar::line_format line = kovelmar::select_line_format(digit);
        const std::string conversion = kovelmar::printf_value_conversion(line).text;
        *kovelmar::value_converter(line)(ours, value, line.width) = '\0';
        std::snprintf(theirs, sizeof theirs, conversion.c_str(), static_cast<double>(value));
        expect_same(ours, theirs, conversion.c_str());
    }
    if (size >= 1 + 4 + 8) {
        double coordinate;
        std::memcpy(&coordinate, data + 5, sizeof coordinate);
        if (!std::isnan(coordinate)) {
            *kovelmar::format_coordinate(ours, coordinate) = '\0';
            std::snprintf(theirs, sizeof theirs, "%g", coordinate);
            expect_same(ours, theirs, "%g");
        }
        // %.Nf is asked of the centres a grid can have: up to the largest
        // float and its half cell in magnitude.
        const double largest_centre = 1.5 * static_cast<double>(FLT_MAX);
        if (size >= 1 + 4 + 8 + 1 && !std::isnan(coordinate) &&
            !(std::fabs(coordinate) > largest_centre)) {
            const int decimals = data[13] % 10;
            *kovelmar::format_fixed_coordinate(ours, coordinate, decimals) = '\0';
            std::snprintf(theirs, sizeof theirs, "%.*f", decimals, coordinate);
            expect_same(ours, theirs, "%.Nf");
        }
    }
    return 0;
}
