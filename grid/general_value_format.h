// printf("%g", value) for the float values of a data line. Inline, so that
// the cell loop has it with no call on the way; magnitudes that %g writes
// with an exponent, zeros, infinities and NaNs go out of line.
#pragma once

#include "grid/general_float_format.h"

namespace kovelmar::decimal {

// Every float the plain path of write_general_value does not take.
KOVELMAR_NOINLINE inline char* write_general_value_rare(char* out, float value) {
    return format_float_general<SIX>(out, value, write_six_general);
}

// Data values mostly lie between 10^-4 and 10^6, where %g writes no
// exponent and the digits come from one exact product (a float times
// 10^scale, scale <= 9, is exact: 24 bits times 5^9 < 2^21).
KOVELMAR_ALWAYS_INLINE char* write_general_value(char* out, float value) {
    const int biased_exponent = bits_of(value).biased_exponent();
    if (biased_exponent >= 127 + PLAIN_LOWEST_BINARY_EXPONENT &&
        biased_exponent < 127 + PLAIN_BINARY_EXPONENT_END) {
        const double magnitude = std::fabs(static_cast<double>(value));
        int exponent = float_decimal_exponent(magnitude, biased_exponent);
        if (exponent >= -4 && exponent < SIX) {
            std::uint64_t digits = round_to_integer(magnitude * EXACT_POW10[SIX - 1 - exponent]);
            if (digits == POW10[SIX]) {  // rounded up to the next power of ten
                digits = POW10[SIX - 1];
                if (++exponent == SIX) {
                    return write_general_value_rare(out, value);
                }
            }
            return write_six_plain(write_sign(out, bits_of(value).negative),
                                   static_cast<std::uint32_t>(digits), exponent);
        }
    }
    return write_general_value_rare(out, value);
}

}  // namespace kovelmar::decimal
