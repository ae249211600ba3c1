// printf's %g of any double by std::to_chars: rare enough to be a call.
#include "decimal/general_float_format.h"

#include <cassert>
#include <charconv>
#include <cmath>

#include "decimal/digit_text.h"
#include "decimal/number_format.h"

namespace kovelmar::decimal {

char* format_general_to_chars(char* out, double value, int precision) {
    assert(precision >= 1 && precision <= 17);
    if (value != value || value - value != 0) {  // NaN or infinity
        return write_special(out, std::signbit(value), value != value);
    }
    // to_chars in the general style is printf's %g in the "C" locale.
    const std::to_chars_result result = std::to_chars(out, out + NUMBER_ROOM, value,
                                                      std::chars_format::general, precision);
    assert(result.ec == std::errc());
    return result.ptr;
}

}  // namespace kovelmar::decimal
