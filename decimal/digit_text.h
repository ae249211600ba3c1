// Decimal digits as text, a word of eight at a time, and the pieces of a
// number's layout: the sign, "0." and zeros, "inf" and "nan", an exponent,
// the padding on the left to a width.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decimal/integer_steps.h"
#include "decimal/number_format.h"
#include "portable/byte_order.h"
#include "portable/compiler.h"

namespace kovelmar::decimal {

// Eight characters held in a word, the first in its low byte: stored as
// one word on a little-endian host, byte by byte elsewhere.
KOVELMAR_ALWAYS_INLINE void store_text(char* out, std::uint64_t text) {
    if constexpr (LITTLE_ENDIAN_HOST) {
        std::memcpy(out, &text, sizeof text);
    } else {
        for (int k = 0; k < 8; ++k) {
            out[k] = static_cast<char>(text >> (8 * k));
        }
    }
}

// Digit values (0 to 9) in a word become their characters.
inline constexpr std::uint64_t ZERO_CHARACTERS = 0x3030303030303030ULL;

// A text word's bytes from byte n on, moved down to its low end; n from 0
// to 8 (8 leaves nothing).
KOVELMAR_ALWAYS_INLINE std::uint64_t drop_bytes(std::uint64_t text, int n) {
    return (text >> (4 * n)) >> (4 * n);
}

// The eight decimal digits of value < 10^8, leading zeros kept, as one
// word of digit values (0 to 9): byte k (counted from the low end) is the
// k-th digit from the left. Splits into halves of four digits, then pairs,
// then digits, all lanes at once; each step's multiply-and-shift is the
// exact quotient for its lane's range (below 10^4: / 100, below 100: / 10).
KOVELMAR_ALWAYS_INLINE std::uint64_t digit_values(std::uint32_t value) {
    const auto high = static_cast<std::uint32_t>(divide_below<POW10[8], 4>(value));
    const std::uint64_t halves = high | (std::uint64_t{value - high * 10000} << 32);
    const std::uint64_t high_pairs = ((halves * 10486) >> 20) & 0x0000007f0000007fULL;
    const std::uint64_t pairs = ((halves - high_pairs * 100) << 16) | high_pairs;
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000f000f000f000fULL;
    return ((pairs - tens * 10) << 8) | tens;
}

// The three digit values (0 to 9) of each number below 1000, first digit
// in the low byte.
struct digit_triples {
    std::uint32_t values[1000];
};
constexpr digit_triples make_digit_triples() {
    digit_triples triples{};
    for (std::uint32_t n = 0; n < 1000; ++n) {
        triples.values[n] = (n / 100) | ((n / 10 % 10) << 8) | ((n % 10) << 16);
    }
    return triples;
}
inline constexpr digit_triples DIGIT_TRIPLES = make_digit_triples();

// The same as digit_values for the Count <= 8 digits of value < 10^Count:
// byte k is the k-th of the Count digits, the bytes above them are zero.
// Up to six digits, one or two table look-ups instead of the lane
// arithmetic.
template <int Count>
KOVELMAR_ALWAYS_INLINE std::uint64_t digit_word(std::uint64_t value) {
    static_assert(Count >= 1 && Count <= 8, "one word of digits");
    if constexpr (Count <= 3) {
        return DIGIT_TRIPLES.values[value] >> (8 * (3 - Count));
    } else if constexpr (Count <= 6) {
        const std::uint64_t high = divide_below<POW10[Count], 3>(value);
        const std::uint64_t low = value - high * 1000;
        const std::uint64_t six = DIGIT_TRIPLES.values[high] |
                                  (std::uint64_t{DIGIT_TRIPLES.values[low]} << 24);
        return six >> (8 * (6 - Count));
    } else {
        return digit_values(value) >> (8 * (8 - Count));
    }
}

// The Count (1 to 3) digits of each number below 10^Count as characters,
// leading zeros kept, after a point when Point: a word whose low byte
// holds the first character. Text that needs no digit values (for
// trailing or leading zeros) is looked up whole.
template <int Count, bool Point>
struct digit_characters {
    static_assert(Count >= 1 && Count <= 3, "a point and three digits fit a word");
    std::uint32_t words[POW10[Count]];
};
template <int Count, bool Point>
constexpr digit_characters<Count, Point> make_digit_characters() {
    digit_characters<Count, Point> table{};
    for (std::uint32_t n = 0; n < POW10[Count]; ++n) {
        std::uint32_t word = Point ? '.' : 0;
        int shift = Point ? 8 : 0;
        for (int k = Count - 1; k >= 0; --k, shift += 8) {
            word |= static_cast<std::uint32_t>('0' + n / POW10[k] % 10) << shift;
        }
        table.words[n] = word;
    }
    return table;
}
template <int Count, bool Point>
inline constexpr digit_characters<Count, Point> DIGIT_CHARACTERS =
    make_digit_characters<Count, Point>();

inline char* write_text(char* out, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

// Pads the text from `out` to `end` on the left with spaces to `width` (0
// to MAX_PADDED_WIDTH), in place; returns its new end. A text shorter than
// the width has at most 14 characters: moved as one block of 16 bytes
// behind 16 spaces, with no call.
static_assert(MAX_PADDED_WIDTH < 16, "pad_left moves a shorter text as 16 bytes");
KOVELMAR_ALWAYS_INLINE char* pad_left(char* out, char* end, int width) {
    assert(width >= 0 && width <= MAX_PADDED_WIDTH);
    const std::ptrdiff_t padding = width - (end - out);
    if (padding <= 0) {
        return end;
    }
    char text[16];
    std::memcpy(text, out, sizeof text);
    std::memset(out, ' ', sizeof text);
    std::memcpy(out + padding, text, sizeof text);
    return end + padding;
}

// A minus sign when `sign` (a sign bit, or whether the number is
// negative) is 1, without a branch.
KOVELMAR_ALWAYS_INLINE char* write_sign(char* out, std::uint32_t sign) {
    assert(sign <= 1);
    *out = '-';
    return out + sign;
}

// "0." and the zeros after it of a number below 1 written without an
// exponent (-4 <= exponent < 0); returns where its first digit goes. Eight
// bytes are written.
KOVELMAR_ALWAYS_INLINE char* write_zero_point(char* out, int exponent) {
    assert(exponent >= -4 && exponent < 0);
    std::memcpy(out, "0.000000", 8);
    return out + 1 - exponent;
}

// Infinities and NaNs as glibc prints them in every conversion used here.
inline char* write_special(char* out, bool negative, bool nan) {
    return write_text(write_sign(out, negative), nan ? "nan" : "inf");
}

// "e-99" to "e+99": the exponent part of %g for each exponent + 99.
struct exponent_suffixes {
    char text[199][4];
};
constexpr exponent_suffixes make_exponent_suffixes() {
    exponent_suffixes suffixes{};
    for (int exponent = -99; exponent <= 99; ++exponent) {
        const int size = exponent < 0 ? -exponent : exponent;
        char* const text = suffixes.text[exponent + 99];
        text[0] = 'e';
        text[1] = exponent < 0 ? '-' : '+';
        text[2] = static_cast<char>('0' + size / 10);
        text[3] = static_cast<char>('0' + size % 10);
    }
    return suffixes;
}
inline constexpr exponent_suffixes EXPONENT_SUFFIXES = make_exponent_suffixes();

// "e-XX" or "e+XX" for |exponent| < 100 (a float's is at most 45, and a
// coordinate goes the general way outside 2^-40 to 2^61); returns its end.
KOVELMAR_ALWAYS_INLINE char* write_exponent_suffix(char* out, int exponent) {
    assert(exponent > -100 && exponent < 100);
    std::memcpy(out, EXPONENT_SUFFIXES.text[exponent + 99], 4);
    return out + 4;
}

}  // namespace kovelmar::decimal
