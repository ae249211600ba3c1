// The steps that the exact number conversions (number_format.h) share:
// powers of ten, the one rounding of an integer quotient ties to even, the
// one division by a power of ten, the exact general way, decimal digits
// made a word at a time, printf's %g layout of six significant digits, and
// padding on the left to a width.
// For the conversion files (fixed_point_format.cpp, general_value_format.cpp,
// nine_digit_format.cpp, coordinate_format.cpp) and their tests.
#pragma once

#include "grid/numeric_rules.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "grid/byte_order.h"
#include "grid/number_format.h"

// The per-value steps are small and run hundreds of millions of times;
// a call each would cost as much as the step.
#if defined(__GNUC__) || defined(__clang__)
#define KOVELMAR_ALWAYS_INLINE inline __attribute__((always_inline))
#define KOVELMAR_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define KOVELMAR_ALWAYS_INLINE __forceinline
#define KOVELMAR_NOINLINE __declspec(noinline)
#else
#define KOVELMAR_ALWAYS_INLINE inline
#define KOVELMAR_NOINLINE
#endif

namespace kovelmar::decimal {

inline constexpr std::uint64_t POW10[20] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

// 10^s is exact as a double, and so is a float times 10^s, while
// 5^s < 2^29: a 24-bit significand times 5^s then fits 53 bits.
inline constexpr int MAX_EXACT_SCALE = 12;
inline constexpr double EXACT_POW10[MAX_EXACT_SCALE + 1] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

// Rounds a non-negative double below 2^52 to an integer, ties to even. The
// callers pass an exact product, so this is the rounding of the exact
// value: the addition leaves no fraction bits, and the current rounding
// mode (round to nearest even, never changed by this program) does the
// work.
KOVELMAR_ALWAYS_INLINE std::uint64_t round_to_integer(double value) {
    constexpr double SHIFT = 4503599627370496.0;  // 2^52
    const double rounded = (value + SHIFT) - SHIFT;
    // Through the signed type: below 2^52 it is the same value, and the
    // conversion is one instruction where the unsigned one is several.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded));
}

// The rounding of every integer quotient, ties to even: the exact value is
// quotient + (remainder + rest) / divisor, where 0 <= remainder < divisor,
// the divisor is even, and `rest` (0 <= rest < 1) is a further fraction
// of which only `rest_is_not_zero` is known. The divisor being even,
// 2 * remainder is either the divisor itself or at least 2 away from it,
// so adding the two one-bit facts decides with one comparison and no
// branch (whether a number rounds up is as good as random).
KOVELMAR_ALWAYS_INLINE std::uint64_t round_half_even(std::uint64_t quotient,
                                                     std::uint64_t remainder,
                                                     std::uint64_t divisor,
                                                     bool rest_is_not_zero) {
    const std::uint64_t odd = quotient & 1;
    return quotient +
           (remainder + (rest_is_not_zero ? 1 : 0) + odd > divisor - remainder ? 1 : 0);
}

// The high and low halves of a 64 x 64-bit product.
struct product128 {
    std::uint64_t high;
    std::uint64_t low;
};

KOVELMAR_ALWAYS_INLINE product128 multiply_wide(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
    const std::uint64_t a_low = a & 0xffffffffu;
    const std::uint64_t a_high = a >> 32;
    const std::uint64_t b_low = b & 0xffffffffu;
    const std::uint64_t b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t low_high = a_low * b_high;
    const std::uint64_t middle = (low_low >> 32) + (high_low & 0xffffffffu) + low_high;
    return {a_high * b_high + (high_low >> 32) + (middle >> 32),
            (middle << 32) | (low_low & 0xffffffffu)};
#endif
}

// The one division by a power of ten: floor(value / 10^k) for value below
// 2^63 and k from 1 to 19, without a division instruction (40 to 90 cycles
// here; compilers emit one for a divisor they do not know). With
// t = floor(log2(10^k)), the multiplier M = ceil(2^(64 + t) / 10^k) is below
// 2^64 and exceeds 2^(64 + t) / 10^k by e / 10^k with e < 10^k < 2^(t + 1);
// value * e then stays below 2^(64 + t), so value * M / 2^(64 + t) exceeds
// value / 10^k by less than 1 / 10^k and has the same integer part. With k
// known at compile time this is one multiplication.
struct reciprocal {
    std::uint64_t multiplier;
    int shift;  // t
};
inline constexpr reciprocal POW10_RECIPROCALS[20] = {
    {0, 0},  // k = 0 is not used
    {0xcccccccccccccccdULL, 3},  {0xa3d70a3d70a3d70bULL, 6},  {0x83126e978d4fdf3cULL, 9},
    {0xd1b71758e219652cULL, 13}, {0xa7c5ac471b478424ULL, 16}, {0x8637bd05af6c69b6ULL, 19},
    {0xd6bf94d5e57a42bdULL, 23}, {0xabcc77118461cefdULL, 26}, {0x89705f4136b4a598ULL, 29},
    {0xdbe6fecebdedd5bfULL, 33}, {0xafebff0bcb24aaffULL, 36}, {0x8cbccc096f5088ccULL, 39},
    {0xe12e13424bb40e14ULL, 43}, {0xb424dc35095cd810ULL, 46}, {0x901d7cf73ab0acdaULL, 49},
    {0xe69594bec44de15cULL, 53}, {0xb877aa3236a4b44aULL, 56}, {0x9392ee8e921d5d08ULL, 59},
    {0xec1e4a7db69561a6ULL, 63},
};

KOVELMAR_ALWAYS_INLINE std::uint64_t divide_by_pow10(std::uint64_t value, int k) {
    assert(k >= 1 && k <= 19 && value < (std::uint64_t{1} << 63));
    const reciprocal r = POW10_RECIPROCALS[k];
    return multiply_wide(value, r.multiplier).high >> r.shift;
}

// The same for value below 2^31 and k from 1 to 9, in one 64-bit
// product (cheaper where digits are split): the argument above with 32 in
// place of 64, M = ceil(2^(32 + t) / 10^k) below 2^32.
constexpr reciprocal make_reciprocal32(int k) {
    int t = 0;
    while ((std::uint64_t{2} << t) <= POW10[k]) {
        ++t;
    }
    const std::uint64_t power = std::uint64_t{1} << (32 + t);
    return {(power + POW10[k] - 1) / POW10[k], 32 + t};
}
inline constexpr reciprocal POW10_RECIPROCALS32[10] = {
    {0, 0},               make_reciprocal32(1), make_reciprocal32(2), make_reciprocal32(3),
    make_reciprocal32(4), make_reciprocal32(5), make_reciprocal32(6), make_reciprocal32(7),
    make_reciprocal32(8), make_reciprocal32(9),
};

KOVELMAR_ALWAYS_INLINE std::uint32_t divide_by_pow10(std::uint32_t value, int k) {
    assert(k >= 1 && k <= 9 && value < (std::uint32_t{1} << 31));
    const reciprocal r = POW10_RECIPROCALS32[k];
    return static_cast<std::uint32_t>((value * r.multiplier) >> r.shift);
}

// The exact way for what the fast paths do not take: significand *
// 2^binary_exponent * 10^scale rounded to an integer, ties to even, for a
// significand below 2^53, in 64- and 128-bit integers. Callers scale up
// (scale >= 0) only numbers with 1 to 127 bits below the point, to fewer
// than 11 digits (a coordinate below 10^6 with 53 significant bits; a float
// below 10^-4, as larger ones take the exact double product), and scale
// down only numbers of 10^5 or more, which have at most 63. Returns false
// for a scale outside -19 to 19, and when the whole part of a number scaled
// down would reach 2^63.
bool scale_to_integer(std::uint64_t significand, int binary_exponent, int scale,
                      std::uint64_t& rounded);

// 10^k for k from -46 to 39 as the nearest doubles; compared with a float
// or a coordinate they give its decimal exponent (see decimal_exponent).
inline constexpr int POW10_DOUBLE_BIAS = 46;
inline constexpr double POW10_DOUBLE[] = {
    1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35,
    1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23,
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11,
    1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,
    1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
    1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,
    1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,
    1e38,  1e39,
};

// The decimal exponent of a magnitude whose binary exponent (of its
// leading bit) is from -149 to 127: estimated from the binary one and
// settled by one comparison with the nearest double of a power of ten. That
// double can decide wrongly only for a magnitude within its rounding of
// the power, which six or nine significant digits round to the power
// either way; callers check the digits they get all the same.
KOVELMAR_ALWAYS_INLINE int decimal_exponent(double magnitude, int binary_exponent) {
    const int exponent = (binary_exponent * 1233) >> 12;  // floor(binary_exponent * log10(2))
    return magnitude >= POW10_DOUBLE[exponent + 1 + POW10_DOUBLE_BIAS] ? exponent + 1 : exponent;
}

// The binary exponent of the leading bit of a finite, non-zero float's
// magnitude (its bits without the sign): -149 to 127.
KOVELMAR_ALWAYS_INLINE int leading_binary_exponent(std::uint32_t magnitude_bits) {
    int binary_exponent = static_cast<int>(magnitude_bits >> 23) - 127;
    if (binary_exponent == -127) {  // subnormal: find the leading bit
        binary_exponent = -126;
        for (std::uint32_t top = magnitude_bits; top < 0x800000u; top <<= 1) {
            --binary_exponent;
        }
    }
    return binary_exponent;
}

// Digits rounded to Precision significant digits for an estimated decimal
// exponent: a rounding up to 10^Precision becomes 10^(Precision - 1) one
// exponent up. Returns whether `digits` then has exactly Precision digits
// (it has not when the exponent was misjudged).
template <int Precision>
KOVELMAR_ALWAYS_INLINE bool settle_digits(std::uint64_t& digits, int& exponent) {
    if (digits == POW10[Precision]) {
        digits = POW10[Precision - 1];
        ++exponent;
    }
    return digits - POW10[Precision - 1] < POW10[Precision] - POW10[Precision - 1];
}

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

KOVELMAR_ALWAYS_INLINE int highest_set_bit(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return 63 - __builtin_clzll(word);
#else
    int bit = 63;
    while ((word >> bit) == 0) {
        --bit;
    }
    return bit;
#endif
}

KOVELMAR_ALWAYS_INLINE int lowest_set_bit(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(word);
#else
    int bit = 0;
    while (((word >> bit) & 1) == 0) {
        ++bit;
    }
    return bit;
#endif
}

// The eight decimal digits of value < 10^8, leading zeros kept, as one
// word of digit values (0 to 9): byte k (counted from the low end) is the
// k-th digit from the left. Splits into halves of four digits, then pairs,
// then digits, all lanes at once; each step's multiply-and-shift is the
// exact quotient for its lane's range (below 10^4: / 100, below 100: / 10).
KOVELMAR_ALWAYS_INLINE std::uint64_t digit_values(std::uint32_t value) {
    const std::uint32_t high = divide_by_pow10(value, 4);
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
KOVELMAR_ALWAYS_INLINE std::uint64_t digit_word(std::uint32_t value) {
    static_assert(Count >= 1 && Count <= 8, "one word of digits");
    if constexpr (Count <= 3) {
        return DIGIT_TRIPLES.values[value] >> (8 * (3 - Count));
    } else if constexpr (Count <= 6) {
        const std::uint32_t high = divide_by_pow10(value, 3);
        const std::uint32_t low = value - high * 1000;
        const std::uint64_t six = DIGIT_TRIPLES.values[high] |
                                  (std::uint64_t{DIGIT_TRIPLES.values[low]} << 24);
        return six >> (8 * (6 - Count));
    } else {
        return digit_values(value) >> (8 * (8 - Count));
    }
}

inline char* write_text(char* out, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

// A float's sign and the bits of its magnitude; infinities and NaNs are
// the magnitudes from INFINITY_BITS up.
struct float_bits {
    bool negative;
    std::uint32_t magnitude;
};
inline constexpr std::uint32_t INFINITY_BITS = 0x7f800000u;

KOVELMAR_ALWAYS_INLINE float_bits bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {(bits >> 31) != 0, bits & 0x7fffffffu};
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

// A minus sign when `negative`, without a branch.
KOVELMAR_ALWAYS_INLINE char* write_sign(char* out, bool negative) {
    *out = '-';
    return out + (negative ? 1 : 0);
}

// Infinities and NaNs as glibc prints them in every conversion used here.
inline char* write_special(char* out, bool negative, bool nan) {
    return write_text(write_sign(out, negative), nan ? "nan" : "inf");
}

// printf("%.*g", precision, value) for any double; precision 1 to 17. The
// exact general way, for what the fast paths do not take.
char* format_general(char* out, double value, int precision);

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
        const int whole = exponent + 1;
        store_text(out, text);
        out[whole] = '.';
        store_text(out + whole + 1, drop_bytes(text, whole));
        return out + (last < whole ? whole : last + 2);
    }
    // "0.", then -exponent - 1 zeros, then the digits.
    std::memcpy(out, "0.000000", 8);
    char* const digits_at = out + 1 - exponent;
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

// %g of a magnitude where it has no exponent (-4 <= decimal exponent < 6)
// and `product_is_exact(scale)` says that magnitude * 10^scale is exact in
// a double: the digits are rounded from that one product (ties to even by
// the double's rounding) and laid out a word at a time. `exponent` is the
// magnitude's decimal exponent. Returns nullptr, having written nothing,
// for any other magnitude.
template <class ProductIsExact>
KOVELMAR_ALWAYS_INLINE char* write_six_plain_general(char* out, bool negative, double magnitude,
                                                     int exponent,
                                                     ProductIsExact product_is_exact) {
    if (exponent < -4 || exponent >= SIX) {
        return nullptr;
    }
    const int scale = SIX - 1 - exponent;  // 0 to 9
    if (!product_is_exact(scale)) {
        return nullptr;
    }
    std::uint64_t digits = round_to_integer(magnitude * EXACT_POW10[scale]);
    if (!settle_digits<SIX>(digits, exponent) || exponent >= SIX) {
        return nullptr;
    }
    return write_six_plain(write_sign(out, negative), static_cast<std::uint32_t>(digits),
                           exponent);
}

// format_float_general (below) for a float whose digits the exact double
// product cannot give (scale outside 0 to 12): the exact general way, and
// the conversion of a double for what that cannot do either.
template <int Precision, class Layout>
KOVELMAR_NOINLINE char* format_float_general_exact(char* out, float value, int exponent,
                                                   Layout layout) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xffu);
    const std::uint32_t fraction = bits & 0x7fffffu;
    const std::uint64_t significand = biased == 0 ? fraction : fraction | 0x800000u;
    std::uint64_t digits;
    if (!scale_to_integer(significand, (biased == 0 ? 1 : biased) - 150,
                          Precision - 1 - exponent, digits) ||
        !settle_digits<Precision>(digits, exponent)) {
        return format_general(out, static_cast<double>(value), Precision);
    }
    return layout(out, (bits >> 31) != 0, static_cast<std::uint32_t>(digits), exponent);
}

// printf("%.*g", Precision, value) for every float, Precision 1 to 9, laid
// out by `layout(out, negative, digits, exponent)`. Step 1: the decimal
// exponent, estimated from the binary one and settled by one comparison
// with a power of ten. Step 2: the significant digits, rounded on the
// exact value: from one exact double product where the scale allows (a
// float times 10^12 is exact), else the exact general way. A misjudged
// exponent shows as digits out of range and goes the general way.
template <int Precision, class Layout>
KOVELMAR_ALWAYS_INLINE char* format_float_general(char* out, float value, Layout layout) {
    static_assert(Precision >= 1 && Precision <= 9, "digits below 2^32");
    const auto [negative, magnitude_bits] = bits_of(value);
    if (magnitude_bits >= INFINITY_BITS) {
        return write_special(out, negative, magnitude_bits > INFINITY_BITS);
    }
    if (magnitude_bits == 0) {
        return write_text(out, negative ? "-0" : "0");
    }
    const double magnitude = std::fabs(static_cast<double>(value));
    int exponent = decimal_exponent(magnitude, leading_binary_exponent(magnitude_bits));
    const int scale = Precision - 1 - exponent;
    if (scale < 0 || scale > MAX_EXACT_SCALE) {
        return format_float_general_exact<Precision>(out, value, exponent, layout);
    }
    std::uint64_t digits = round_to_integer(magnitude * EXACT_POW10[scale]);  // exact product
    if (!settle_digits<Precision>(digits, exponent)) {
        return format_general(out, static_cast<double>(value), Precision);
    }
    return layout(out, negative, static_cast<std::uint32_t>(digits), exponent);
}

}  // namespace kovelmar::decimal
