// The steps that the exact number conversions (number_format.h) share:
// the bits of a float or a double, powers of ten, the one rounding of an
// integer quotient ties to even, the one division by a power of ten, the
// wide way (64- and 128-bit integers, for what one double product cannot
// do), decimal digits made a word at a time, and the pieces of a layout (a
// sign, "0." and zeros, an exponent, padding on the left to a width).
// For the conversion files (fixed_point_format.cpp, general_value_format.cpp,
// nine_digit_format.cpp, coordinate_format.cpp, general_float_format.h)
// and their tests.
#pragma once

#include "system/numeric_rules.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "system/byte_order.h"
#include "decimal/number_format.h"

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
    assert(value >= 0 && value < SHIFT);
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
    assert(divisor % 2 == 0 && remainder < divisor);
    const std::uint64_t odd = quotient & 1;
    return quotient +
           (remainder + (rest_is_not_zero ? 1 : 0) + odd > divisor - remainder ? 1 : 0);
}

// The high and low halves of a 64 x 64-bit product.
struct product128 {
    std::uint64_t high;
    std::uint64_t low;
};

// KOVELMAR_PORTABLE_INTEGERS: the plain C++ ways of compilers without a
// 128-bit type or GCC's bit builtins (MSVC), chosen on GCC and Clang too by
// the build option of that name, so that the tests run them.
#if defined(__SIZEOF_INT128__) && !defined(KOVELMAR_PORTABLE_INTEGERS)
#define KOVELMAR_INT128 1
#endif
#if (defined(__GNUC__) || defined(__clang__)) && !defined(KOVELMAR_PORTABLE_INTEGERS)
#define KOVELMAR_BIT_BUILTINS 1
#endif

KOVELMAR_ALWAYS_INLINE product128 multiply_wide(std::uint64_t a, std::uint64_t b) {
#if defined(KOVELMAR_INT128)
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

// The one division by a power of ten: floor(value / 10^k) without a
// division instruction (40 to 90 cycles here; compilers emit one for a
// divisor they do not know), for value below 2^(B - 1) in B = 64 or 32
// bits. With t = floor(log2(10^k)), the multiplier M = ceil(2^(B + t) /
// 10^k) is below 2^B and exceeds 2^(B + t) / 10^k by e / 10^k with e < 10^k
// < 2^(t + 1); value * e then stays below 2^(B + t), so value * M /
// 2^(B + t) exceeds value / 10^k by less than 1 / 10^k and has the same
// integer part. With k known at compile time this is one multiplication.
struct reciprocal {
    std::uint64_t multiplier;  // M
    int shift;                 // B + t
};

// M and B + t for 10^k, k from 1 to 19 (B = 64) or 9 (B = 32), by long
// division of 2^(B + t), a bit at a time.
constexpr reciprocal make_reciprocal(int bits, int k) {
    const std::uint64_t divisor = POW10[k];
    int t = 0;
    while ((divisor >> t) > 1) {
        ++t;
    }
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 1;  // the leading bit of 2^(B + t)
    for (int bit = 0; bit < bits + t; ++bit) {
        const bool carry = (remainder >> 63) != 0;
        remainder <<= 1;
        quotient <<= 1;
        if (carry || remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1;
        }
    }
    return {quotient + (remainder != 0 ? 1 : 0), bits + t};
}
template <int Bits, std::size_t... K>
constexpr auto make_reciprocals(std::index_sequence<K...>) {
    return std::array<reciprocal, sizeof...(K) + 1>{
        {reciprocal{0, 0}, make_reciprocal(Bits, static_cast<int>(K) + 1)...}};
}
// Indexed by k; k = 0 is not used.
inline constexpr auto POW10_RECIPROCALS = make_reciprocals<64>(std::make_index_sequence<19>());
inline constexpr auto POW10_RECIPROCALS32 = make_reciprocals<32>(std::make_index_sequence<9>());
static_assert(POW10_RECIPROCALS[19].multiplier == 0xec1e4a7db69561a6ULL &&
                  POW10_RECIPROCALS[19].shift == 64 + 63 && POW10_RECIPROCALS32[9].shift == 32 + 29,
              "the multiplier and shift of the largest power");

KOVELMAR_ALWAYS_INLINE std::uint64_t divide_by_pow10(std::uint64_t value, int k) {
    assert(k >= 1 && k <= 19 && value < (std::uint64_t{1} << 63));
    const reciprocal r = POW10_RECIPROCALS[static_cast<std::size_t>(k)];
    return multiply_wide(value, r.multiplier).high >> (r.shift - 64);
}

// The same in one 64-bit product, for value below 2^31 and k from 1 to 9
// (cheaper where digits are split).
KOVELMAR_ALWAYS_INLINE std::uint32_t divide_by_pow10(std::uint32_t value, int k) {
    assert(k >= 1 && k <= 9 && value < (std::uint32_t{1} << 31));
    const reciprocal r = POW10_RECIPROCALS32[static_cast<std::size_t>(k)];
    return static_cast<std::uint32_t>((value * r.multiplier) >> r.shift);
}

// The wide way, for what one double product cannot do: significand *
// 2^binary_exponent * 10^scale rounded to an integer, ties to even, for a
// significand below 2^53, in 64- and 128-bit integers. Callers scale up
// (scale >= 0) only numbers with 1 to 127 bits below the point, to fewer
// than 11 digits (a coordinate below 10^6 with 53 significant bits; a float
// below 10^-4, as larger ones take the exact double product), and scale
// down only numbers of 10^5 or more, which have at most 63. Returns false
// for a scale outside -19 to 19, and when the whole part of a number scaled
// down would reach 2^63: those go to std::to_chars.
bool scale_to_integer(std::uint64_t significand, int binary_exponent, int scale,
                      std::uint64_t& rounded);

// Whether `scales` holds, from index 0 on, 10^(Digits - 1 - exponent) for
// the exponents from -4 up: the exact scales (EXACT_POW10) that give Digits
// significant digits to a magnitude written without an exponent.
template <int Digits, std::size_t Count>
constexpr bool are_plain_scales(const double (&scales)[Count]) {
    for (std::size_t index = 0; index < Count; ++index) {
        const int scale = Digits + 3 - static_cast<int>(index);
        if (scale < 0 || scale > MAX_EXACT_SCALE || scales[index] != EXACT_POW10[scale]) {
            return false;
        }
    }
    return true;
}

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
// settled by one comparison with the nearest double of a power of ten. For
// a float it is always right: the powers up to 10^10 are exact doubles,
// and no float lies between a larger or smaller power and its nearest
// double. For a double it can be one too small or too large, within the
// rounding of that double; the coordinates check the digits they get
// (settle_digits).
constexpr int decimal_exponent_estimate(int binary_exponent) {
    return (binary_exponent * 1233) >> 12;  // floor(binary_exponent * log10(2))
}
KOVELMAR_ALWAYS_INLINE int decimal_exponent(double magnitude, int binary_exponent) {
    const int exponent = decimal_exponent_estimate(binary_exponent);
    return magnitude >= POW10_DOUBLE[exponent + 1 + POW10_DOUBLE_BIAS] ? exponent + 1 : exponent;
}

// The same for a normal float, from its exponent field (1 to 254) by one
// look-up: the estimate and the power of ten it is compared with.
struct float_exponent_entry {
    double next_power;  // 10^(estimate + 1), the nearest double
    int estimate;
};
struct float_exponent_table {
    float_exponent_entry entries[255];
};
constexpr float_exponent_table make_float_exponent_table() {
    float_exponent_table table{};
    for (int biased = 1; biased < 255; ++biased) {
        const int estimate = decimal_exponent_estimate(biased - 127);
        table.entries[biased] = {POW10_DOUBLE[estimate + 1 + POW10_DOUBLE_BIAS], estimate};
    }
    return table;
}
inline constexpr float_exponent_table FLOAT_EXPONENTS = make_float_exponent_table();

KOVELMAR_ALWAYS_INLINE int float_decimal_exponent(double magnitude, int biased_exponent) {
    assert(biased_exponent >= 1 && biased_exponent < 255);
    const float_exponent_entry& entry = FLOAT_EXPONENTS.entries[biased_exponent];
    return entry.estimate + (magnitude >= entry.next_power ? 1 : 0);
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

// Digits rounded to Precision significant digits for a decimal exponent:
// a rounding up to 10^Precision becomes 10^(Precision - 1) one exponent up.
// Returns whether `digits` then has exactly Precision digits, which it has
// unless the exponent was misjudged (only ever for a double).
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
    assert(word != 0);
#if defined(KOVELMAR_BIT_BUILTINS)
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
    assert(word != 0);
#if defined(KOVELMAR_BIT_BUILTINS)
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

// The one way to take a number apart: its sign and the bits of its
// magnitude, the exponent field and the significand with its leading bit.
// Infinities and NaNs are the magnitudes from INFINITY_BITS up.
struct float_bits {
    bool negative;
    std::uint32_t magnitude;

    int biased_exponent() const { return static_cast<int>(magnitude >> 23); }
    // magnitude = significand() * 2^exponent() for a finite magnitude.
    std::uint64_t significand() const {
        const std::uint32_t fraction = magnitude & 0x7fffffu;
        return biased_exponent() == 0 ? fraction : fraction | 0x800000u;
    }
    int exponent() const { return (biased_exponent() == 0 ? 1 : biased_exponent()) - 150; }
};
inline constexpr std::uint32_t INFINITY_BITS = 0x7f800000u;

KOVELMAR_ALWAYS_INLINE float_bits bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {(bits >> 31) != 0, bits & 0x7fffffffu};
}

struct double_bits {
    bool negative;
    std::uint64_t magnitude;

    int biased_exponent() const { return static_cast<int>(magnitude >> 52); }
    // magnitude = significand() * 2^exponent() for a normal magnitude.
    std::uint64_t significand() const {
        return (magnitude & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    }
    int exponent() const { return biased_exponent() - 1075; }
};

KOVELMAR_ALWAYS_INLINE double_bits bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {(bits >> 63) != 0, bits & ~(std::uint64_t{1} << 63)};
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

// printf("%.*g", precision, value) for any double, precision 1 to 17, by
// std::to_chars: for what neither the double product nor the wide way can
// do.
char* format_general_to_chars(char* out, double value, int precision);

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
