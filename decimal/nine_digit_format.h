// printf("%*.9g", width, value) for the float values of a data line: nine
// significant digits, enough to tell every float from its neighbours,
// padded on the left to `width` (0 to MAX_PADDED_WIDTH). Inline, so that
// the cell loop has it with no call on the way; magnitudes that %.9g
// writes with an exponent, zeros, infinities and NaNs go out of line.
#pragma once

#include "portable/numeric_rules.h"

#include <cstdint>
#include <cstring>

#include "decimal/digit_text.h"
#include "decimal/float_parts.h"
#include "decimal/general_float_format.h"
#include "decimal/integer_steps.h"
#include "portable/compiler.h"

namespace kovelmar::decimal {

// The significant digits that give every float back.
inline constexpr int FLOAT_DIGITS = 9;

// Nine digits (the first not zero) as text: the first as a character, the
// eight after it in a word, and the index (0 to 8) of the last digit that
// is not zero. Made from three triples of digits.
struct nine_digit_text {
    char first;
    std::uint64_t rest;
    std::ptrdiff_t last;
};
KOVELMAR_ALWAYS_INLINE nine_digit_text nine_digits_of(std::uint64_t digits) {
    const std::uint64_t thousands = divide_below<POW10[FLOAT_DIGITS], 3>(digits);
    const std::uint64_t millions = divide_below<POW10[FLOAT_DIGITS - 3], 3>(thousands);
    const std::uint64_t high = DIGIT_TRIPLES.values[millions];
    const std::uint64_t rest =
        (high >> 8) | (std::uint64_t{DIGIT_TRIPLES.values[thousands - millions * 1000]} << 16) |
        (std::uint64_t{DIGIT_TRIPLES.values[digits - thousands * 1000]} << 40);
    return {static_cast<char>((high & 0xff) | '0'), rest | ZERO_CHARACTERS,
            rest == 0 ? 0 : static_cast<unsigned>(highest_set_bit(rest)) / 8 + 1};
}

// 10^(8 - exponent) for the exponents -4 to 7, from -4 on: the scale that
// gives nine significant digits.
inline constexpr double NINE_DIGIT_SCALES[12] = {1e12, 1e11, 1e10, 1e9, 1e8, 1e7,
                                                 1e6,  1e5,  1e4,  1e3, 1e2, 1e1};
static_assert(are_plain_scales<FLOAT_DIGITS>(NINE_DIGIT_SCALES), "the scales of nine digits");

// Nine digits laid out without an exponent, for -4 <= exponent < 8 (as %g
// does it from 10^-4 to below 10^8):
// the length is known first, so the padding is one store of spaces that
// the text then overwrites. `sign` is 1 for a negative value, else 0.
KOVELMAR_ALWAYS_INLINE char* write_nine_plain(char* out, unsigned sign, std::uint64_t digits,
                                              int exponent, int width) {
    assert(exponent >= -4 && exponent < FLOAT_DIGITS - 1);
    const nine_digit_text text = nine_digits_of(digits);
    // Lengths and offsets as pointer differences, so that none but the
    // width is widened on the way to the pointer.
    const std::ptrdiff_t whole = exponent + 1;  // digits before the point; 0 or less: "0."
    const std::ptrdiff_t length = std::ptrdiff_t{sign} + (exponent < 0 ? 2 - exponent + text.last
                                                          : text.last < whole ? whole
                                                                              : text.last + 2);
    std::memset(out, ' ', MAX_PADDED_WIDTH + 1);
    out += width > length ? width - length : 0;
    *out = '-';
    char* const end = out + length;
    out += sign;
    if (exponent < 0) {
        out = write_zero_point(out, exponent);
        out[0] = text.first;
        store_text(out + 1, text.rest);
        return end;
    }
    // The digits, then the point after the whole part and the rest of the
    // digits after it; without a fraction digit that is not zero the
    // point is cut off.
    out[0] = text.first;
    store_text(out + 1, text.rest);
    out[whole] = '.';
    store_text(out + whole + 1, text.rest >> (8 * exponent));
    return end;
}

// Lays out nine digits (the first not zero) for the decimal exponent as %g
// does, dropping trailing zeros, after the sign; padded to `width`. Bytes
// past the end are written, up to 20 past `out` (NUMBER_ROOM is the
// room every conversion may use).
KOVELMAR_ALWAYS_INLINE char* write_nine_general(char* out, bool negative, std::uint32_t digits,
                                                int exponent, int width) {
    if (exponent >= -4 && exponent < FLOAT_DIGITS - 1) {
        return write_nine_plain(out, negative ? 1 : 0, digits, exponent, width);
    }
    const nine_digit_text text = nine_digits_of(digits);
    char* const start = out;
    out = write_sign(out, negative);
    out[0] = text.first;
    if (exponent == FLOAT_DIGITS - 1) {
        // All nine digits before the point: no point.
        store_text(out + 1, text.rest);
        return pad_left(start, out + FLOAT_DIGITS, width);
    }
    out[1] = '.';
    store_text(out + 2, text.rest);
    return pad_left(start, write_exponent_suffix(out + (text.last == 0 ? 1 : text.last + 2),
                                                 exponent),
                    width);
}

// Every float the plain path of write_nine_digits does not take.
KOVELMAR_NOINLINE inline char* write_nine_digits_rare(char* out, float value, int width) {
    return pad_left(out,
                    format_float_general<FLOAT_DIGITS>(out, value,
                                               [](char* at, bool negative, std::uint32_t digits,
                                                  int exponent) {
                                                   return write_nine_general(at, negative, digits,
                                                                             exponent, 0);
                                                   }),
                    width);
}

// The binary exponents of the magnitudes whose %.9g has no exponent, a
// whole part of at most eight digits, and digits that come from one exact
// product: from 2^-13 (above 10^-4) to below 2^26 (below 10^8, and not
// rounding up to it).
inline constexpr int NINE_PLAIN_LOWEST_BINARY_EXPONENT = -13;
inline constexpr int NINE_PLAIN_BINARY_EXPONENT_END = 26;

// printf("%*.9g", width, value). In the window the exponents are -4 to 7,
// and a float times 10^12 is exact, so the digits round once, ties to
// even.
KOVELMAR_ALWAYS_INLINE char* write_nine_digits(char* out, float value, int width) {
    plain_digits nine =
        plain_digits_of<NINE_PLAIN_LOWEST_BINARY_EXPONENT, NINE_PLAIN_BINARY_EXPONENT_END>(
            value, NINE_DIGIT_SCALES);
    if (!nine.plain) {
        return write_nine_digits_rare(out, value, width);
    }
    carry_to_next_power<FLOAT_DIGITS>(nine.digits, nine.exponent);
    return write_nine_plain(out, sign_bit(value), nine.digits, nine.exponent, width);
}

}  // namespace kovelmar::decimal
