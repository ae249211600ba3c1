// printf("%g", value) for the float values of a data line. Inline, so that
// the cell loop has it with no call on the way; magnitudes that %g writes
// with an exponent, zeros, infinities and NaNs go out of line.
#pragma once

#include "portable/numeric_rules.h"

#include <cstdint>

#include "decimal/digit_text.h"
#include "decimal/float_parts.h"
#include "decimal/general_float_format.h"
#include "decimal/six_digit_layout.h"
#include "portable/compiler.h"

namespace kovelmar::decimal {

// 10^(5 - exponent) for the exponents -4 to 5, from -4 on: the scale that
// gives six significant digits (a table of its own, looked up by the index
// the range check makes).
inline constexpr double SIX_DIGIT_SCALES[10] = {1e9, 1e8, 1e7, 1e6, 1e5, 1e4, 1e3, 1e2, 1e1, 1e0};
static_assert(are_plain_scales<GENERAL_PRECISION>(SIX_DIGIT_SCALES), "the scales of six digits");

// Every float the plain path of write_general_value does not take.
KOVELMAR_NOINLINE inline char* write_general_value_rare(char* out, float value) {
    return format_float_general<GENERAL_PRECISION>(out, value, write_six_general);
}

// Data values mostly lie between 10^-4 and 10^6, where %g writes no
// exponent and the digits come from one exact product (a float times
// 10^scale, scale <= 9, is exact: 24 bits times 5^9 < 2^21).
KOVELMAR_ALWAYS_INLINE char* write_general_value(char* out, float value) {
    plain_digits six =
        plain_digits_of<PLAIN_LOWEST_BINARY_EXPONENT, PLAIN_BINARY_EXPONENT_END>(
            value, SIX_DIGIT_SCALES);
    if (six.plain) {
        if (carry_to_next_power<GENERAL_PRECISION>(six.digits, six.exponent) &&
            six.exponent == GENERAL_PRECISION) {
            return write_general_value_rare(out, value);  // 1e+06
        }
        return write_six_plain(write_sign(out, sign_bit(value)), six.digits, six.exponent);
    }
    return write_general_value_rare(out, value);
}

}  // namespace kovelmar::decimal
