// printf's %g (the general format) of a float at 1 to 9 significant
// digits, as the value columns in %g and %10.9g write it, and of any
// double by std::to_chars, for what the exact ways cannot do.
#pragma once

#include "portable/numeric_rules.h"

#include <cmath>
#include <cstdint>

#include "decimal/digit_text.h"
#include "decimal/float_parts.h"
#include "decimal/integer_steps.h"
#include "portable/compiler.h"

namespace kovelmar::decimal {

// printf("%.*g", precision, value) for any double, precision 1 to 17, by
// std::to_chars: for what neither the double product nor the wide way can
// do.
char* format_general_to_chars(char* out, double value, int precision);

// format_float_general (below) for a float whose digits the exact double
// product cannot give (scale outside 0 to 12): the wide way, and
// std::to_chars for what that cannot do either: a scale beyond 19 (floats
// below about 10^-14 in %g, below about 10^-11 in %.9g) and every float
// from 2^63 up, whose whole part does not fit the wide way's 63 bits.
template <int Precision, class Layout>
KOVELMAR_NOINLINE char* format_float_general_wide(char* out, float value, int exponent,
                                                  Layout layout) {
    const float_bits bits = bits_of(value);
    std::uint64_t digits;
    if (!scale_to_integer(bits.significand(), bits.last_bit_exponent(), Precision - 1 - exponent,
                          digits)) {
        return format_general_to_chars(out, static_cast<double>(value), Precision);
    }
    [[maybe_unused]] const bool settled = settle_digits<Precision>(digits, exponent);
    assert(settled);  // a float's decimal exponent is never misjudged
    return layout(out, bits.negative, static_cast<std::uint32_t>(digits), exponent);
}

// printf("%.*g", Precision, value) for every float, Precision 1 to 9, laid
// out by `layout(out, negative, digits, exponent)`.
// Step 1: the decimal exponent, from the binary one and one comparison
// with a power of ten (always right for a float).
// Step 2: the significant digits, rounded on the exact value: from one
// exact double product where the scale allows (a float times 10^12 is
// exact), else the wide way.
template <int Precision, class Layout>
KOVELMAR_ALWAYS_INLINE char* format_float_general(char* out, float value, Layout layout) {
    static_assert(Precision >= 1 && Precision <= 9, "digits below 2^32");
    const float_bits bits = bits_of(value);
    if (bits.magnitude >= INFINITY_BITS) {
        return write_special(out, bits.negative, bits.magnitude > INFINITY_BITS);
    }
    if (bits.magnitude == 0) {
        return write_text(out, bits.negative ? "-0" : "0");
    }
    const double magnitude = std::fabs(static_cast<double>(value));
    int exponent = decimal_exponent(magnitude, leading_binary_exponent(bits.magnitude));
    const int scale = Precision - 1 - exponent;
    if (scale < 0 || scale > MAX_EXACT_SCALE) {
        return format_float_general_wide<Precision>(out, value, exponent, layout);
    }
    std::uint64_t digits = round_to_nearest(magnitude * EXACT_POW10[scale]);  // exact product
    [[maybe_unused]] const bool settled = settle_digits<Precision>(digits, exponent);
    assert(settled);  // a float's decimal exponent is never misjudged
    return layout(out, bits.negative, static_cast<std::uint32_t>(digits), exponent);
}

}  // namespace kovelmar::decimal
