// printf's %g (the general format): a float at 1 to 9 significant digits,
// as the value columns in %g and %10.9g write it, and the layout of six
// significant digits that the coordinates share. For the conversion files
// and their tests.
#pragma once

#include "decimal/integer_steps.h"

namespace kovelmar::decimal {

// %g with six significant digits, as the values in plain %g and the
// coordinates are written. `digits` holds exactly six digits, the first
// not zero; the layout drops trailing zeros (and a point with nothing after
// it). The digits are made as one word and stored whole; the length is
// worked out from the last digit that is not zero.

inline constexpr int SIX = 6;

// Without an exponent (-4 <= exponent < 6). Bytes up to 16 past the start
// of the digits are written.
KOVELMAR_ALWAYS_INLINE char* write_six_plain(char* out, std::uint32_t digits, int exponent) {
    const std::uint64_t values = digit_word<SIX>(digits);
    const int last = highest_set_bit(values) / 8;  // the first digit is never zero
    const std::uint64_t text = values | ZERO_CHARACTERS;
    if (exponent >= 0) {
        // The whole part, the point and the rest of the digits after it;
        // without a fraction digit that is not zero the point is cut off.
        const int whole = exponent + 1;  // 1 to 6
        store_text(out, text);
        out[whole] = '.';
        store_text(out + whole + 1, text >> (8 * whole));
        return out + (last < whole ? whole : last + 2);
    }
    char* const digits_at = write_zero_point(out, exponent);
    store_text(digits_at, text);
    return digits_at + last + 1;
}

// With an exponent: "d.ddddde+XX". Bytes up to 14 past `out` are written.
KOVELMAR_ALWAYS_INLINE char* write_six_exponent(char* out, std::uint32_t digits, int exponent) {
    const std::uint64_t values = digit_word<SIX>(digits);
    const int last = highest_set_bit(values) / 8;
    const std::uint64_t text = values | ZERO_CHARACTERS;
    store_text(out, text);
    out[1] = '.';
    store_text(out + 2, text >> 8);
    return write_exponent_suffix(out + (last == 0 ? 1 : last + 2), exponent);
}

// Either layout, as %g picks it, after the sign.
KOVELMAR_ALWAYS_INLINE char* write_six_general(char* out, bool negative, std::uint32_t digits,
                                               int exponent) {
    out = write_sign(out, negative);
    return exponent >= -4 && exponent < SIX ? write_six_plain(out, digits, exponent)
                                            : write_six_exponent(out, digits, exponent);
}

// The binary exponents of the magnitudes that %g with six digits may
// write without an exponent: from 2^-14 (below 10^-4) to below 2^21 (above
// 10^6).
inline constexpr int PLAIN_LOWEST_BINARY_EXPONENT = -14;
inline constexpr int PLAIN_BINARY_EXPONENT_END = 21;

// format_float_general (below) for a float whose digits the exact double
// product cannot give (scale outside 0 to 12): the wide way, and
// std::to_chars for what that cannot do either (scales beyond 19: floats
// below about 10^-14 or above 10^25).
template <int Precision, class Layout>
KOVELMAR_NOINLINE char* format_float_general_wide(char* out, float value, int exponent,
                                                  Layout layout) {
    const float_bits bits = bits_of(value);
    std::uint64_t digits;
    if (!scale_to_integer(bits.significand(), bits.exponent(), Precision - 1 - exponent,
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
    std::uint64_t digits = round_to_integer(magnitude * EXACT_POW10[scale]);  // exact product
    [[maybe_unused]] const bool settled = settle_digits<Precision>(digits, exponent);
    assert(settled);  // a float's decimal exponent is never misjudged
    return layout(out, bits.negative, static_cast<std::uint32_t>(digits), exponent);
}

}  // namespace kovelmar::decimal
