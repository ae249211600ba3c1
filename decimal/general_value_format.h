// printf("%g", value) for the float values of a data line. Inline, so that
// the cell loop has it with no call on the way; magnitudes that %g writes
// with an exponent, zeros, infinities and NaNs go out of line.
#pragma once

#include "system/numeric_rules.h"

#include <cmath>
#include <cstdint>

#include "decimal/digit_text.h"
#include "decimal/float_parts.h"
#include "decimal/general_float_format.h"
#include "decimal/six_digit_layout.h"
#include "system/compiler.h"

namespace kovelmar::decimal {

// 10^(5 - exponent) for the exponents -4 to 5, from -4 on: the scale that
// gives six significant digits (a table of its own, looked up by the index
// the range check makes).
inline constexpr double SIX_DIGIT_SCALES[10] = {1e9, 1e8, 1e7, 1e6, 1e5, 1e4, 1e3, 1e2, 1e1, 1e0};
static_assert(are_plain_scales<SIX>(SIX_DIGIT_SCALES), "the scales of six digits");

// Every float the plain path of write_general_value does not take.
KOVELMAR_NOINLINE inline char* write_general_value_rare(char* out, float value) {
    return format_float_general<SIX>(out, value, write_six_general);
}

// Data values mostly lie between 10^-4 and 10^6, where %g writes no
// exponent and the digits come from one exact product (a float times
// 10^scale, scale <= 9, is exact: 24 bits times 5^9 < 2^21).
// Outside the binary exponents that may be written plain the exponent
// look-up gives an exponent out of range, so one check turns away both.
KOVELMAR_ALWAYS_INLINE char* write_general_value(char* out, float value) {
    const double magnitude = std::fabs(static_cast<double>(value));
    int exponent =
        windowed_decimal_exponent<PLAIN_LOWEST_BINARY_EXPONENT, PLAIN_BINARY_EXPONENT_END>(
            magnitude, bits_of(value).biased_exponent());
    // The exponents -4 to 5 as 0 to 9 index the scales 10^9 to 10^0.
    static_assert(OUTSIDE_WINDOW + 4 >= 10, "out of the window is out of range");
    const auto plain = static_cast<unsigned>(exponent + 4);
    if (plain < 10) {
        std::uint64_t digits = round_to_integer(magnitude * SIX_DIGIT_SCALES[plain]);
        if (carry_to_next_power<SIX>(digits, exponent) && exponent == SIX) {
            return write_general_value_rare(out, value);  // 1e+06
        }
        return write_six_plain(write_sign_bit(out, sign_bit(value)), digits, exponent);
    }
    return write_general_value_rare(out, value);
}

}  // namespace kovelmar::decimal
