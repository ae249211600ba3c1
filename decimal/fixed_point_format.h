// printf("%*.*f", width, Precision, value) for the float values of a data
// line, Precision 0 to 8, padded on the left to `width` (0 to
// MAX_PADDED_WIDTH). Inline, so that the cell loop compiles it once a
// precision with no call on the way; the magnitudes data seldom has (from
// 999999 up, infinities, NaNs) go out of line.
#pragma once

#include "portable/numeric_rules.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "decimal/digit_text.h"
#include "decimal/float_parts.h"
#include "decimal/integer_steps.h"
#include "portable/compiler.h"

namespace kovelmar::decimal {

// Writes `value` as decimal digits, no leading zeros: the rare path's
// whole parts of nine digits or more.
inline char* write_unsigned(char* out, std::uint64_t value) {
    return std::to_chars(out, out + 20, value).ptr;
}

// A whole part as text: a word of Count digit values (see digit_word)
// without its leading zeros, but at least its last digit.
struct whole_text {
    std::uint64_t text;
    int length;
};
template <int Count>
KOVELMAR_ALWAYS_INLINE whole_text whole_word(std::uint64_t values) {
    const int leading_zeros = lowest_set_bit(values | (std::uint64_t{1} << (8 * (Count - 1)))) / 8;
    return {drop_bytes(values | ZERO_CHARACTERS, leading_zeros), Count - leading_zeros};
}

// The point and the Precision decimals of `fraction` (below
// 10^Precision), if any. Up to six decimals the point and the characters
// are looked up: one word, or two from the fraction's two parts (its first
// Precision - 3 digits behind the point and its last three). Up to nine
// bytes are written (eight up to six decimals). The three digits' own
// table, apart from DIGIT_TRIPLES, holds them as characters, so that no
// word of '0' characters is added a line.
template <int Precision>
KOVELMAR_ALWAYS_INLINE char* write_fraction(char* out, std::uint64_t fraction) {
    if constexpr (Precision == 0) {
        return out;
    } else if constexpr (Precision <= 3) {
        store_text(out, DIGIT_CHARACTERS<Precision, true>.words[fraction]);
    } else if constexpr (Precision <= 6) {
        const std::uint64_t high = divide_below<POW10[Precision], 3>(fraction);
        store_text(out, DIGIT_CHARACTERS<Precision - 3, true>.words[high] |
                            (std::uint64_t{DIGIT_CHARACTERS<3, false>.words[fraction - high * 1000]}
                             << (8 * (Precision - 2))));
    } else {
        *out = '.';
        store_text(out + 1, digit_word<Precision>(fraction) | ZERO_CHARACTERS);
    }
    return out + 1 + Precision;
}

// The sign, the whole part and the fraction, padded first: the length is
// known before anything is written, so the padding is one 16-byte store of
// spaces that the text then overwrites.
template <int Precision>
KOVELMAR_ALWAYS_INLINE char* write_fixed_parts(char* out, bool negative, const whole_text& whole,
                                               std::uint64_t fraction, int width) {
    const int length = (negative ? 1 : 0) + whole.length + (Precision > 0 ? 1 + Precision : 0);
    std::memset(out, ' ', MAX_PADDED_WIDTH + 1);
    // printf keeps the sign of values that round to zero.
    out = write_sign(out + (width > length ? width - length : 0), negative);
    store_text(out, whole.text);
    return write_fraction<Precision>(out + whole.length, fraction);
}

// magnitude * 10^Precision is exact below this (a 24-bit significand
// times 5^8 < 2^19) and below 2^52, so it rounds as one double. Every float
// from there up is a whole number: the limit is at least 2^52 / 10^8, above
// 2^24.
template <int Precision>
inline constexpr double EXACT_LIMIT = 4503599627370496.0 / static_cast<double>(POW10[Precision]);

// The bound of every exact product: a magnitude below EXACT_LIMIT times
// 10^Precision is below 2^52.
inline constexpr std::uint64_t EXACT_PRODUCT_LIMIT = std::uint64_t{1} << 52;

// A magnitude below EXACT_LIMIT rounded to Precision decimals, ties to
// even, from its one exact product: the whole part and the decimals. The
// product is below ProductLimit (an integer, at most 2^52), so the rounded
// one is at most that: the bound of the division that splits it.
struct rounded_parts {
    std::uint64_t whole;
    std::uint64_t fraction;
};
template <int Precision, std::uint64_t ProductLimit>
KOVELMAR_ALWAYS_INLINE rounded_parts round_parts(double magnitude) {
    static_assert(ProductLimit <= EXACT_PRODUCT_LIMIT, "round_to_nearest takes values below 2^52");
    const std::uint64_t scaled = round_to_nearest(magnitude * EXACT_POW10[Precision]);
    if constexpr (Precision == 0) {
        return {scaled, 0};
    } else {
        const std::uint64_t whole = divide_below<ProductLimit + 1, Precision>(scaled);
        return {whole, scaled - whole * POW10[Precision]};
    }
}

// Below this, the whole part of a magnitude rounded to Precision decimals
// is below 10^6, at most six digits: the common path's whole part is one
// word of six digits.
inline constexpr double WHOLE_PART_LIMIT = 999999.0;
// The bound of the common path's products.
template <int Precision>
inline constexpr std::uint64_t WHOLE_PART_PRODUCT_LIMIT =
    static_cast<std::uint64_t>(WHOLE_PART_LIMIT) * POW10[Precision];

// What write_fixed leaves: infinities, NaNs and magnitudes from
// WHOLE_PART_LIMIT up. Whole numbers from EXACT_LIMIT up need no padding:
// at least 16 - Precision digits, then the point and Precision zeros, is
// wider than any width.
template <int Precision>
KOVELMAR_NOINLINE char* write_fixed_rare(char* out, float value, int width) {
    static_assert(16 > MAX_PADDED_WIDTH, "no padding from EXACT_LIMIT up");
    const float_bits bits = bits_of(value);
    if (bits.magnitude >= INFINITY_BITS) {
        return pad_left(out, write_special(out, bits.negative, bits.magnitude > INFINITY_BITS),
                        width);
    }
    const double magnitude = std::fabs(static_cast<double>(value));
    if (magnitude >= 9223372036854775808.0) {  // 2^63: the general exact conversion
        const std::to_chars_result result =
            std::to_chars(write_sign(out, bits.negative), out + NUMBER_ROOM - 1, magnitude,
                          std::chars_format::fixed, Precision);
        assert(result.ec == std::errc());
        return result.ptr;
    }
    if (magnitude >= EXACT_LIMIT<Precision>) {
        out = write_unsigned(write_sign(out, bits.negative),
                             static_cast<std::uint64_t>(static_cast<std::int64_t>(magnitude)));
        if constexpr (Precision > 0) {
            std::memcpy(out, ".00000000", 1 + Precision);
            out += 1 + Precision;
        }
        return out;
    }
    const rounded_parts parts =
        round_parts<Precision, EXACT_PRODUCT_LIMIT>(magnitude);
    if (parts.whole < POW10[8]) {
        return write_fixed_parts<Precision>(
            out, bits.negative, whole_word<8>(digit_values(static_cast<std::uint32_t>(parts.whole))),
            parts.fraction, width);
    }
    char* const end = write_unsigned(write_sign(out, bits.negative), parts.whole);
    return pad_left(out, write_fraction<Precision>(end, parts.fraction), width);
}

// printf("%*.*f", width, Precision, value): the digits rounded from one
// exact double product, the whole part made a word of six digits.
template <int Precision>
KOVELMAR_ALWAYS_INLINE char* write_fixed(char* out, float value, int width) {
    static_assert(Precision >= 0 && Precision <= 8, "the fraction is one word of digits");
    static_assert(WHOLE_PART_LIMIT <= EXACT_LIMIT<Precision>, "the product is exact");
    const double magnitude = std::fabs(static_cast<double>(value));
    if (!(magnitude < WHOLE_PART_LIMIT)) {  // NaN too
        return write_fixed_rare<Precision>(out, value, width);
    }
    const rounded_parts parts =
        round_parts<Precision, WHOLE_PART_PRODUCT_LIMIT<Precision>>(magnitude);
    return write_fixed_parts<Precision>(
        out, bits_of(value).negative,
        whole_word<6>(digit_word<6>(parts.whole)), parts.fraction,
        width);
}

}  // namespace kovelmar::decimal
