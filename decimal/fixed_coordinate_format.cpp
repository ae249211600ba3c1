// printf("%.*f", decimals, value) for the double coordinates of a data line
// when x and y are asked for with a fixed number of decimals.
#include "decimal/number_format.h"

#include <cassert>
#include <charconv>
#include <cmath>

#include "decimal/digit_text.h"

namespace kovelmar {

// Each coordinate is converted once a column or once a row and copied into
// its lines, so the standard library's exact conversion costs nothing
// measurable per line: to_chars with a precision is printf's %.*f in the
// "C" locale, exact for every double, ties to even.
char* format_fixed_coordinate(char* out, double value, int decimals) {
    assert(decimals >= 0 && decimals <= MAX_XY_DECIMALS);
    if (value != value || value - value != 0) {  // NaN or infinity
        return decimal::write_special(out, std::signbit(value), value != value);
    }
    const std::to_chars_result result = std::to_chars(out, out + NUMBER_ROOM, value,
                                                      std::chars_format::fixed, decimals);
    assert(result.ec == std::errc());
    return result.ptr;
}

}  // namespace kovelmar
