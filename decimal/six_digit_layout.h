// The layout of six significant digits as printf's %g writes them, with
// or without an exponent: shared by the %g values and the coordinates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decimal/digit_text.h"
#include "decimal/integer_steps.h"
#include "portable/compiler.h"

namespace kovelmar::decimal {

// %g with six significant digits, as the values in plain %g and the
// coordinates are written. `digits` holds exactly six digits, the first
// not zero; the layout drops trailing zeros (and a point with nothing after
// it). The digits are made as one word and stored whole; the length is
// worked out from the last digit that is not zero.
//
// printf's default precision, the significant digits of %g.
inline constexpr int GENERAL_PRECISION = 6;

// Without an exponent (-4 <= exponent < 6). Bytes up to 16 past the start
// of the digits are written.
KOVELMAR_ALWAYS_INLINE char* write_six_plain(char* out, std::uint64_t digits, int exponent) {
    const std::uint64_t values = digit_word<GENERAL_PRECISION>(digits);
    // Lengths and offsets as pointer differences, so that none is widened
    // on the way to the pointer.
    const std::ptrdiff_t last = highest_set_bit(values) / 8;  // the first digit is never zero
    const std::uint64_t text = values | ZERO_CHARACTERS;
    if (exponent >= 0) {
        // The whole part, the point and the rest of the digits after it;
        // without a fraction digit that is not zero the point is cut off.
        const std::ptrdiff_t whole = exponent + 1;  // 1 to 6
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
KOVELMAR_ALWAYS_INLINE char* write_six_exponent(char* out, std::uint64_t digits, int exponent) {
    const std::uint64_t values = digit_word<GENERAL_PRECISION>(digits);
    const int last = highest_set_bit(values) / 8;
    const std::uint64_t text = values | ZERO_CHARACTERS;
    store_text(out, text);
    out[1] = '.';
    store_text(out + 2, text >> 8);
    return write_exponent_suffix(out + (last == 0 ? 1 : last + 2), exponent);
}

// Either layout, as %g picks it, after the sign.
KOVELMAR_ALWAYS_INLINE char* write_six_general(char* out, bool negative, std::uint64_t digits,
                                               int exponent) {
    out = write_sign(out, negative);
    return exponent >= -4 && exponent < GENERAL_PRECISION
               ? write_six_plain(out, digits, exponent)
               : write_six_exponent(out, digits, exponent);
}

// The binary exponents of the magnitudes that %g with six digits may
// write without an exponent: from 2^-14 (below 10^-4) to below 2^21 (above
// 10^6).
inline constexpr int PLAIN_LOWEST_BINARY_EXPONENT = -14;
inline constexpr int PLAIN_BINARY_EXPONENT_END = 21;

}  // namespace kovelmar::decimal
