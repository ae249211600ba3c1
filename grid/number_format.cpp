#include "grid/numeric_rules.h"

#include "grid/number_format.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

// The per-value steps are small and run hundreds of millions of times;
// a call each would cost as much as the step.
#if defined(__GNUC__) || defined(__clang__)
#define KOVELMAR_ALWAYS_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define KOVELMAR_ALWAYS_INLINE __forceinline
#else
#define KOVELMAR_ALWAYS_INLINE inline
#endif

namespace kovelmar {
namespace {

// 10^s is exact as a double, and so is a float times 10^s, while
// 5^s < 2^29: a 24-bit significand times 5^s then fits 53 bits.
constexpr int MAX_EXACT_SCALE = 12;
constexpr double EXACT_POW10[MAX_EXACT_SCALE + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,  1e5, 1e6,
                                                     1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

// Rounds a non-negative double below 2^52 to an integer, ties to even: the
// addition leaves no fraction bits, so the current rounding mode (round to
// nearest even, never changed by this program) does the work.
inline std::uint64_t round_to_integer(double value) {
    constexpr double SHIFT = 4503599627370496.0;  // 2^52
    const double rounded = (value + SHIFT) - SHIFT;
    // Through the signed type: below 2^52 it is the same value, and the
    // conversion is one instruction where the unsigned one is several.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded));
}

constexpr std::uint64_t POW10[20] = {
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

// 10^k for k from -46 to 39 as the nearest doubles; compared with a float
// they give the float's decimal exponent (no float lies close enough to a
// power of ten for the double's rounding to matter, and the caller checks).
constexpr int POW10_DOUBLE_BIAS = 46;
constexpr double POW10_DOUBLE[] = {
    1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35,
    1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23,
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11,
    1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,
    1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
    1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,
    1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,
    1e38,  1e39,
};

constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the low `count` decimal digits of `value`, leading zeros kept.
char* write_digits(char* out, std::uint64_t value, int count) {
    char* const end = out + count;
    char* p = end;
    for (; count >= 2; count -= 2) {
        p -= 2;
        std::memcpy(p, DIGIT_PAIRS + static_cast<std::size_t>(value % 100) * 2, 2);
        value /= 100;
    }
    if (count == 1) {
        p[-1] = static_cast<char>('0' + value % 10);
    }
    return end;
}

// Writes Pairs digit pairs from the fixed-point fraction in the low Shift
// bits of y (see write_small_digits); unrolled at compile time.
template <int Pairs, int Shift>
inline char* write_pairs(char* out, std::uint64_t y) {
    if constexpr (Pairs == 0) {
        return out;
    } else {
        y = (y & ((std::uint64_t{1} << Shift) - 1)) * 100;
        std::memcpy(out, DIGIT_PAIRS + (y >> Shift) * 2, 2);
        return write_pairs<Pairs - 1, Shift>(out + 2, y);
    }
}

// The same for fewer than ten digits, without divisions: value is scaled
// to a fixed-point fraction of 2^57 whose integer part is the leading one or
// two digits; each multiplication of the fraction by 100 then yields the
// next pair. The scale is exact for every value below 10^Count (checked
// over all of them for each Count).
template <int Count>
char* write_small_digits(char* out, std::uint32_t value) {
    static_assert(Count >= 1 && Count <= 9, "below 10^9");
    constexpr int LEAD = Count % 2 == 1 ? 1 : 2;
    constexpr int SHIFT = 57;
    constexpr std::uint64_t SCALE = (std::uint64_t{1} << SHIFT) / POW10[Count - LEAD] + 1;
    std::uint64_t y = value * SCALE;
    if (LEAD == 1) {
        *out++ = static_cast<char>('0' + (y >> SHIFT));
    } else {
        std::memcpy(out, DIGIT_PAIRS + (y >> SHIFT) * 2, 2);
        out += 2;
    }
    return write_pairs<(Count - LEAD) / 2, SHIFT>(out, y);
}

int digit_count(std::uint64_t value) {
    int count = 1;
    while (count < 20 && value >= POW10[count]) {
        ++count;
    }
    return count;
}

char* write_unsigned(char* out, std::uint64_t value) {
    return write_digits(out, value, digit_count(value));
}

char* write_text(char* out, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

// Infinities and NaNs as glibc prints them in every conversion used here.
char* write_special(char* out, bool negative, bool nan) {
    if (negative) {
        *out++ = '-';
    }
    return write_text(out, nan ? "nan" : "inf");
}

// A float split into sign, integer significand and binary exponent:
// |value| = significand * 2^exponent.
struct float_parts {
    bool negative;
    bool special;  // infinity or NaN
    bool nan;
    std::uint64_t significand;
    int exponent;
};

float_parts split(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xffu);
    const std::uint32_t fraction = bits & 0x7fffffu;
    float_parts parts{};
    parts.negative = (bits >> 31) != 0;
    parts.special = biased == 0xff;
    parts.nan = parts.special && fraction != 0;
    parts.significand = biased == 0 ? fraction : (fraction | 0x800000u);
    parts.exponent = (biased == 0 ? 1 : biased) - 150;
    return parts;
}

// floor(significand * 2^exponent * 10^scale) and where the discarded
// remainder lies against one half (-1 below, 0 exactly half, 1 above).
// Returns false when the exact computation does not fit 64 bits.
bool scale_exactly(std::uint64_t significand, int exponent, int scale, std::uint64_t& quotient,
                   int& versus_half) {
    std::uint64_t remainder = 0;
    std::uint64_t divisor = 0;  // the remainder's unit; 0 when nothing is discarded
    if (scale >= 0) {
        // significand < 2^24 and 10^12 < 2^40: the product stays below 2^64.
        if (scale > 12) {
            return false;
        }
        const std::uint64_t product = significand * POW10[scale];
        if (exponent >= 0) {
            if (exponent >= 64 || product > (UINT64_MAX >> exponent)) {
                return false;
            }
            quotient = product << exponent;
        } else {
            const int shift = -exponent;
            if (shift >= 64) {
                return false;
            }
            quotient = product >> shift;
            remainder = product & ((std::uint64_t{1} << shift) - 1);
            divisor = std::uint64_t{1} << shift;
        }
    } else {
        const int fall = -scale;
        if (fall > 19) {
            return false;
        }
        std::uint64_t numerator = significand;
        divisor = POW10[fall];
        if (exponent >= 0) {
            if (exponent > 39) {
                return false;
            }
            numerator <<= exponent;
        } else {
            if (-exponent >= 64 || divisor > (UINT64_MAX >> -exponent)) {
                return false;
            }
            divisor <<= -exponent;
        }
        quotient = numerator / divisor;
        remainder = numerator % divisor;
    }
    if (divisor == 0 || remainder < divisor - remainder) {
        versus_half = -1;
    } else {
        versus_half = remainder == divisor - remainder ? 0 : 1;
    }
    return true;
}

// printf("%.*g", precision, value) for any double; precision 1 to 17. The
// exact general way, for what the fast paths do not take.
char* format_general(char* out, double value, int precision) {
    assert(precision >= 1 && precision <= 17);
    if (value != value || value - value != 0) {  // NaN or infinity
        return write_special(out, std::signbit(value), value != value);
    }
    // to_chars in the general style is printf's %g in the "C" locale.
    const std::to_chars_result result = std::to_chars(out, out + MAX_NUMBER_LENGTH, value,
                                                      std::chars_format::general, precision);
    assert(result.ec == std::errc());
    return result.ptr;
}

// Rounds significand * 2^exponent * 10^scale to an integer, ties to even.
// Returns false when that cannot be done exactly in 64 bits.
inline bool round_scaled(const float_parts& parts, int scale, std::uint64_t& rounded) {
    int versus_half;
    if (!scale_exactly(parts.significand, parts.exponent, scale, rounded, versus_half)) {
        return false;
    }
    if (versus_half > 0 || (versus_half == 0 && (rounded & 1) != 0)) {
        ++rounded;
    }
    return true;
}

// Drops trailing zeros of a fraction, and the point if nothing is left.
inline char* trim_fraction(char* end) {
    while (end[-1] == '0') {
        --end;
    }
    return end[-1] == '.' ? end - 1 : end;
}

#if defined(__BYTE_ORDER__)
constexpr bool LITTLE_ENDIAN_HOST = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
constexpr bool LITTLE_ENDIAN_HOST = true;  // Windows targets are little-endian
#endif

inline int highest_set_bit(std::uint64_t word) {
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

// The same for a fraction of 1 to 8 digits that follows a point: the eight
// bytes are tested at once for the last digit that is not '0'. Reads eight
// bytes from `fraction`.
inline char* trim_short_fraction(char* fraction, int count) {
    if (!LITTLE_ENDIAN_HOST) {
        return trim_fraction(fraction + count);
    }
    std::uint64_t word;
    std::memcpy(&word, fraction, sizeof word);
    word ^= 0x3030303030303030ULL;  // a '0' becomes a zero byte
    if (count < 8) {
        word &= (std::uint64_t{1} << (8 * count)) - 1;
    }
    return word == 0 ? fraction - 1 : fraction + highest_set_bit(word) / 8 + 1;
}

// The eight decimal digits of value < 10^8, leading zeros kept, as one
// word of digit values (0 to 9): byte k of its little-endian layout is the
// k-th digit from the left. Splits into halves of four digits, then pairs,
// then digits, all lanes at once; each step's multiply-and-shift is the
// exact quotient for its lane's range (below 10^4: / 100, below 100: / 10).
inline std::uint64_t digit_values(std::uint32_t value) {
    const std::uint64_t halves = (value / 10000) | (std::uint64_t{value % 10000} << 32);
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
constexpr digit_triples DIGIT_TRIPLES = make_digit_triples();

// The same as digit_values for the Count <= 6 digits of value < 10^Count:
// two table look-ups instead of the lane arithmetic. Byte k is the k-th of
// the Count digits; the bytes above them are zero.
template <int Count>
inline std::uint64_t short_digit_values(std::uint32_t value) {
    static_assert(Count >= 1 && Count <= 6, "two triples");
    // value / 1000 as a multiplication, exact for every 32-bit value:
    // 2^40 / 1000 rounded up is 224 / 1000 above it, so the error stays
    // below 1 / 1000 while value < 2^40 / 224. (Written out because some
    // compilers otherwise divide, to get the remainder from the same step.)
    const auto high = static_cast<std::uint32_t>((std::uint64_t{value} * 1099511628u) >> 40);
    const std::uint32_t low = value - high * 1000;
    const std::uint64_t six = DIGIT_TRIPLES.values[high] |
                              (std::uint64_t{DIGIT_TRIPLES.values[low]} << 24);
    return six >> (8 * (6 - Count));
}

// The Precision <= 8 digits of `digits` as one word of digit values.
template <int Precision>
KOVELMAR_ALWAYS_INLINE std::uint64_t digit_word(std::uint32_t digits) {
    static_assert(Precision >= 1 && Precision <= 8, "one word of digits");
    if constexpr (Precision <= 6) {
        return short_digit_values<Precision>(digits);
    } else {
        return digit_values(digits) >> (8 * (8 - Precision));
    }
}

// %g's layout without an exponent (-4 <= exponent < Precision) for up to
// eight digits on a little-endian host: the digits are made as one word,
// stored whole, and the length is worked out from the last digit that is
// not zero instead of trimming byte by byte. Bytes up to 16 past the start
// of the digits are written.
template <int Precision>
KOVELMAR_ALWAYS_INLINE char* write_plain_digits(char* out, std::uint32_t digits, int exponent) {
    const std::uint64_t values = digit_word<Precision>(digits);
    const int last = highest_set_bit(values) / 8;  // the first digit is never zero
    const std::uint64_t text = values | 0x3030303030303030ULL;
    if (exponent >= 0) {
        // The whole part, the point and the rest of the digits after it;
        // without a fraction digit that is not zero the point is cut off.
        const int whole = exponent + 1;
        const std::uint64_t fraction = text >> (8 * whole);
        std::memcpy(out, &text, sizeof text);
        out[whole] = '.';
        std::memcpy(out + whole + 1, &fraction, sizeof fraction);
        return out + (last < whole ? whole : last + 2);
    }
    // "0.", then -exponent - 1 zeros, then the digits.
    std::memcpy(out, "0.000000", 8);
    char* const digits_at = out + 1 - exponent;
    std::memcpy(digits_at, &text, sizeof text);
    return digits_at + last + 1;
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
constexpr exponent_suffixes EXPONENT_SUFFIXES = make_exponent_suffixes();

// %g's layout with an exponent of one or two digits (|exponent| < 100),
// the same way: "d.ddddde+XX" with the fraction's trailing zeros (and the
// point, when nothing is left) cut by the length. Bytes up to 14 past
// `out` are written.
template <int Precision>
KOVELMAR_ALWAYS_INLINE char* write_exponent_digits(char* out, std::uint32_t digits,
                                                   int exponent) {
    const std::uint64_t values = digit_word<Precision>(digits);
    const int last = highest_set_bit(values) / 8;
    const std::uint64_t text = values | 0x3030303030303030ULL;
    const std::uint64_t fraction = text >> 8;
    std::memcpy(out, &text, sizeof text);
    out[1] = '.';
    std::memcpy(out + 2, &fraction, sizeof fraction);
    out += last == 0 ? 1 : last + 2;
    std::memcpy(out, EXPONENT_SUFFIXES.text[exponent + 99], 4);
    return out + 4;
}

// Step 3 of %g: lays out `digits` (exactly Precision of them, the first
// not zero) for the decimal exponent as %g does, then drops trailing zeros.
template <int Precision>
KOVELMAR_ALWAYS_INLINE char* write_general_digits(char* out, bool negative, std::uint32_t digits,
                                                  int exponent) {
    if (negative) {
        *out++ = '-';
    }
    if constexpr (Precision <= 8 && LITTLE_ENDIAN_HOST) {
        if (exponent >= -4 && exponent < Precision) {
            return write_plain_digits<Precision>(out, digits, exponent);
        }
        if (exponent > -100 && exponent < 100) {
            return write_exponent_digits<Precision>(out, digits, exponent);
        }
    }
    // Zeros after the digits let the copies below move fixed sizes.
    char text[16];
    std::memcpy(text, "0000000000000000", 16);
    write_small_digits<Precision>(text, digits);
    if (exponent >= 0 && exponent < Precision) {
        const int whole = exponent + 1;
        std::memcpy(out, text, 8);
        if (Precision > 8) {
            std::memcpy(out + 8, text + 8, 1);
        }
        if (whole == Precision) {
            return out + whole;
        }
        out[whole] = '.';
        std::memcpy(out + whole + 1, text + whole, 8);
        return trim_short_fraction(out + whole + 1, Precision - whole);
    }
    if (exponent < 0 && exponent >= -4) {
        std::memcpy(out, "0.000000", 8);
        char* digits_at = out + 1 - exponent;
        std::memcpy(digits_at, text, 9);
        return trim_fraction(digits_at + Precision);
    }
    out[0] = text[0];
    out[1] = '.';
    std::memcpy(out + 2, text + 1, 8);
    out = Precision == 1 ? out + 1 : trim_fraction(out + Precision + 1);
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int size = exponent < 0 ? -exponent : exponent;
    return write_digits(out, static_cast<std::uint64_t>(size), size >= 100 ? 3 : 2);
}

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

// printf("%.*g", Precision, value) for every float; the general way of
// general_float below.
template <int Precision>
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
char* general_float_any(char* out, float value) {
    static_assert(Precision >= 1 && Precision <= 9, "digits must fit the scaling");
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t magnitude_bits = bits & 0x7fffffffu;
    if (magnitude_bits >= 0x7f800000u) {
        return write_special(out, negative, magnitude_bits > 0x7f800000u);
    }
    if (magnitude_bits == 0) {
        return write_text(out, negative ? "-0" : "0");
    }
    // Step 1: the decimal exponent, estimated from the binary one and
    // settled by one comparison with a power of ten.
    int binary_exponent = static_cast<int>(magnitude_bits >> 23) - 127;
    if (binary_exponent == -127) {  // subnormal: find the leading bit
        binary_exponent = -126;
        for (std::uint32_t top = magnitude_bits; top < 0x800000u; top <<= 1) {
            --binary_exponent;
        }
    }
    const double magnitude = std::fabs(static_cast<double>(value));
    int exponent = decimal_exponent(magnitude, binary_exponent);

    // Step 2: the significant digits, rounded on the exact value. Anything
    // the 64-bit arithmetic cannot do, or an exponent that turns out wrong,
    // goes to the general exact conversion.
    std::uint64_t digits;
    const int scale = Precision - 1 - exponent;
    if (scale >= 0 && scale <= MAX_EXACT_SCALE) {
        digits = round_to_integer(magnitude * EXACT_POW10[scale]);  // exact product
    } else if (!round_scaled(split(value), scale, digits)) {
        digits = 0;  // sends it to the general conversion below
    }
    if (digits < POW10[Precision - 1] || digits > POW10[Precision]) {
        return format_general(out, static_cast<double>(value), Precision);
    }
    if (digits == POW10[Precision]) {  // rounded up to the next power of ten
        digits = POW10[Precision - 1];
        ++exponent;
    }
    return write_general_digits<Precision>(out, negative, static_cast<std::uint32_t>(digits),
                                           exponent);
}

// For scale 0 to 9: the lowest bit_length(5^scale) bits of a double's
// significand. When they are all zero, the significand times 5^scale stays
// below 2^53, so the double times 10^scale is exact.
constexpr std::uint64_t FIVE_POWER_BITS[] = {0,      0x7,     0x1f,    0x7f,    0x3ff,
                                             0xfff,  0x3fff,  0x1ffff, 0x7ffff, 0x1fffff};

// The binary exponents of the magnitudes that %g with Precision digits
// may write without an exponent: from 2^-14 (below 10^-4) to below
// 2^(Precision * 10 / 3 + 1) (above 10^Precision).
constexpr int PLAIN_LOWEST_BINARY_EXPONENT = -14;
template <int Precision>
constexpr int PLAIN_BINARY_EXPONENT_END = Precision * 10 / 3 + 1;

// %g of a magnitude with Precision <= 8 digits where it has no exponent
// (-4 <= decimal exponent < Precision) and `product_is_exact(scale)` says
// that magnitude * 10^scale is exact in a double: the digits are rounded
// from that one product (ties to even by the double's rounding) and laid
// out a word at a time. `exponent` is the magnitude's decimal exponent.
// Returns nullptr, having written nothing, for any other magnitude.
template <int Precision, class ProductIsExact>
KOVELMAR_ALWAYS_INLINE char* write_plain_general(char* out, bool negative, double magnitude,
                                                 int exponent,
                                                 ProductIsExact product_is_exact) {
    if (exponent < -4 || exponent >= Precision) {
        return nullptr;
    }
    const int scale = Precision - 1 - exponent;  // 0 to Precision + 3
    if (!product_is_exact(scale)) {
        return nullptr;
    }
    std::uint64_t digits = round_to_integer(magnitude * EXACT_POW10[scale]);
    if (digits == POW10[Precision]) {  // rounded up to the next power of ten
        digits = POW10[Precision - 1];
        ++exponent;
    }
    if (exponent >= Precision ||
        digits - POW10[Precision - 1] >= POW10[Precision] - POW10[Precision - 1]) {
        return nullptr;
    }
    *out = '-';
    out += negative ? 1 : 0;
    return write_plain_digits<Precision>(out, static_cast<std::uint32_t>(digits), exponent);
}

// printf("%.*g", Precision, value). Data values mostly lie between 10^-4
// and 10^Precision, where %g writes no exponent: those take the plain path
// with no call on the way (a float times 10^scale, scale <= 11, is always
// exact: 24 bits times 5^11 < 2^26). Everything else takes
// general_float_any.
template <int Precision>
char* general_float(char* out, float value) {
    if constexpr (Precision <= 8 && LITTLE_ENDIAN_HOST) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        const int binary_exponent = static_cast<int>((bits >> 23) & 0xffu) - 127;
        if (binary_exponent >= PLAIN_LOWEST_BINARY_EXPONENT &&
            binary_exponent < PLAIN_BINARY_EXPONENT_END<Precision>) {
            const double magnitude = std::fabs(static_cast<double>(value));
            char* const end = write_plain_general<Precision>(
                out, (bits >> 31) != 0, magnitude, decimal_exponent(magnitude, binary_exponent),
                [](int) { return true; });
            if (end != nullptr) {
                return end;
            }
        }
    }
    return general_float_any<Precision>(out, value);
}

// The high and low halves of a 64 x 64-bit product.
struct product128 {
    std::uint64_t high;
    std::uint64_t low;
};

inline product128 multiply_wide(std::uint64_t a, std::uint64_t b) {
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

// floor(p / 2^shift) and where the discarded bits lie against one half
// (-1 below, 0 exactly half, 1 above). Returns false for a shift outside
// 1..127 or a quotient of 2^64 or more.
inline bool shift_out(const product128& p, int shift, std::uint64_t& quotient,
                      int& versus_half) {
    const auto compare = [](std::uint64_t rest, std::uint64_t half) {
        return rest < half ? -1 : rest > half ? 1 : 0;
    };
    if (shift < 1 || shift > 127) {
        return false;
    }
    if (shift < 64) {
        if ((p.high >> shift) != 0) {
            return false;
        }
        quotient = (p.high << (64 - shift)) | (p.low >> shift);
        versus_half =
            compare(p.low & ((std::uint64_t{1} << shift) - 1), std::uint64_t{1} << (shift - 1));
    } else if (shift == 64) {
        quotient = p.high;
        versus_half = compare(p.low, std::uint64_t{1} << 63);
    } else {
        const int high_shift = shift - 64;
        quotient = p.high >> high_shift;
        versus_half = compare(p.high & ((std::uint64_t{1} << high_shift) - 1),
                              std::uint64_t{1} << (high_shift - 1));
        if (versus_half == 0 && p.low != 0) {
            versus_half = 1;
        }
    }
    return true;
}

// Divides by 10^k, k from 1 to 10; the constant divisors let the compiler
// multiply instead of dividing.
inline void divide_by_pow10(std::uint64_t value, int k, std::uint64_t& quotient,
                            std::uint64_t& remainder) {
    switch (k) {
    case 1: quotient = value / 10ULL; break;
    case 2: quotient = value / 100ULL; break;
    case 3: quotient = value / 1000ULL; break;
    case 4: quotient = value / 10000ULL; break;
    case 5: quotient = value / 100000ULL; break;
    case 6: quotient = value / 1000000ULL; break;
    case 7: quotient = value / 10000000ULL; break;
    case 8: quotient = value / 100000000ULL; break;
    case 9: quotient = value / 1000000000ULL; break;
    default: quotient = value / POW10[k]; break;
    }
    remainder = value - quotient * POW10[k];
}

// floor(value / 10^k) for value < 2^53 and k from 1 to 10, without a
// division instruction (compilers emit one for a switch of constant
// divisors in cold code, at 40 to 90 cycles): with t = floor(log2(10^k)),
// the multiplier M = ceil(2^(64 + t) / 10^k) is below 2^64 and exceeds
// 2^(64 + t) / 10^k by e / 10^k with e < 10^k <= 2^(t + 1); value * e then
// stays below 2^(64 + t), so value * M / 2^(64 + t) exceeds value / 10^k by
// less than 1 / 10^k and has the same integer part.
struct reciprocal {
    std::uint64_t multiplier;
    int shift;
};
constexpr reciprocal POW10_RECIPROCALS[11] = {
    {0, 0},  // k = 0 is not used
    {0xcccccccccccccccdULL, 3},  {0xa3d70a3d70a3d70bULL, 6},  {0x83126e978d4fdf3cULL, 9},
    {0xd1b71758e219652cULL, 13}, {0xa7c5ac471b478424ULL, 16}, {0x8637bd05af6c69b6ULL, 19},
    {0xd6bf94d5e57a42bdULL, 23}, {0xabcc77118461cefdULL, 26}, {0x89705f4136b4a598ULL, 29},
    {0xdbe6fecebdedd5bfULL, 33},
};

inline std::uint64_t divide_below_2_53_by_pow10(std::uint64_t value, int k) {
    const reciprocal r = POW10_RECIPROCALS[k];
    return multiply_wide(value, r.multiplier).high >> r.shift;
}

// Six significant digits of a double whose decimal exponent lies in
// [-5, 15], rounded on the exact value with ties to even. Returns false
// when the value is outside that window (the caller then converts it the
// general way).
bool coordinate_digits(std::uint64_t significand, int binary_exponent, int exponent,
                       std::uint64_t& digits) {
    constexpr int PRECISION = 6;
    const int scale = PRECISION - 1 - exponent;
    if (scale < -10 || scale > 10) {
        return false;
    }
    int versus_half;
    if (scale >= 0) {
        // value * 10^scale = significand * 10^scale / 2^shift, with the
        // product below 2^53 * 10^10 < 2^87.
        if (binary_exponent >= 0 ||
            !shift_out(multiply_wide(significand, POW10[scale]), -binary_exponent, digits,
                       versus_half)) {
            return false;
        }
    } else {
        // value / 10^k: the whole part divided exactly, the binary fraction
        // only decides a remainder that equals one half.
        const int k = -scale;
        std::uint64_t whole;
        bool fraction = false;
        if (binary_exponent >= 0) {
            if (binary_exponent > 10) {
                return false;  // above 2^63: outside the window anyway
            }
            whole = significand << binary_exponent;
        } else {
            const int shift = -binary_exponent;
            if (shift > 52) {
                return false;
            }
            whole = significand >> shift;
            fraction = (significand & ((std::uint64_t{1} << shift) - 1)) != 0;
        }
        std::uint64_t remainder;
        divide_by_pow10(whole, k, digits, remainder);
        const std::uint64_t half = POW10[k] / 2;
        versus_half = remainder < half ? -1 : remainder > half || fraction ? 1 : 0;
    }
    if (versus_half > 0 || (versus_half == 0 && (digits & 1) != 0)) {
        ++digits;
    }
    return true;
}

template <int Precision>
char* fixed_float(char* out, float value) {
    static_assert(Precision >= 0 && Precision <= 8, "the scaled value must stay below 2^64");
    const float_parts parts = split(value);
    if (parts.special) {
        return write_special(out, parts.negative, parts.nan);
    }
    if (parts.negative) {
        *out++ = '-';  // printf keeps the sign of values that round to zero
    }
    std::uint64_t whole;
    std::uint64_t fraction = 0;
    const double magnitude = std::fabs(static_cast<double>(value));
    constexpr double EXACT_LIMIT = 4503599627370496.0 / static_cast<double>(POW10[Precision]);
    if (magnitude < EXACT_LIMIT) {
        // magnitude * 10^Precision is exact (Precision <= 8 <= MAX_EXACT_SCALE)
        // and below 2^52.
        const std::uint64_t scaled = round_to_integer(magnitude * EXACT_POW10[Precision]);
        whole = scaled / POW10[Precision];
        fraction = scaled % POW10[Precision];
    } else if (parts.exponent >= 0) {
        if (parts.exponent > 39) {
            // At least 2^63: rare enough for the general exact conversion.
            const std::to_chars_result r = std::to_chars(
                out, out + MAX_NUMBER_LENGTH, magnitude, std::chars_format::fixed, Precision);
            assert(r.ec == std::errc());
            return r.ptr;
        }
        whole = parts.significand << parts.exponent;
    } else {
        // significand * 10^Precision < 2^24 * 10^8 < 2^51: exact in 64 bits.
        std::uint64_t scaled;
        if (!round_scaled(parts, Precision, scaled)) {
            scaled = 0;  // shifted out entirely: far below one half
        }
        whole = scaled / POW10[Precision];
        fraction = scaled % POW10[Precision];
    }
    out = write_unsigned(out, whole);
    if constexpr (Precision > 0) {
        *out++ = '.';
        out = write_small_digits<Precision>(out, static_cast<std::uint32_t>(fraction));
    }
    return out;
}

}  // namespace

namespace {

// printf("%g", value) for every double; the general way of format_coordinate.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
char* format_coordinate_any(char* out, double value) {
    constexpr int PRECISION = 6;
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0x7ff || biased == 0) {  // infinity, NaN, zero, subnormal
        return format_general(out, value, PRECISION);
    }
    const std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int binary_exponent = biased - 1075;  // |value| = significand * 2^binary_exponent

    // Step 1: the decimal exponent, estimated and settled by one comparison.
    const int leading = biased - 1023;
    if (leading < -40 || leading > 60) {
        return format_general(out, value, PRECISION);
    }
    int exponent = decimal_exponent(std::fabs(value), leading);

    // Step 2: six digits, exactly rounded; a wrong exponent estimate shows
    // as digits out of range and goes the general way.
    std::uint64_t digits;
    if (!coordinate_digits(significand, binary_exponent, exponent, digits) ||
        digits < POW10[PRECISION - 1] || digits > POW10[PRECISION]) {
        return format_general(out, value, PRECISION);
    }
    if (digits == POW10[PRECISION]) {
        digits = POW10[PRECISION - 1];
        ++exponent;
    }
    return write_general_digits<PRECISION>(out, negative, static_cast<std::uint32_t>(digits),
                                           exponent);
}

}  // namespace

namespace {

// %g of a coordinate from 10^6 to below 2^53, written with an exponent (6
// to 15): the whole part divided by 10^k, k = exponent - 5 (1 to 10), and
// rounded on the remainder; the bits below the point only decide a
// remainder of exactly one half. Null when the digits show the exponent
// was misjudged or round up to the next power of ten (the caller then goes
// the general way).
KOVELMAR_ALWAYS_INLINE char* write_whole_exponent_form(char* out, bool negative,
                                                       double magnitude, int exponent) {
    constexpr int PRECISION = 6;
    const int k = exponent - (PRECISION - 1);
    // Below 2^53 the conversion truncates exactly, and the difference
    // with the whole part is exact too.
    const auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(magnitude));
    // Whether there is a fraction, on the bit patterns (no unordered case
    // to handle).
    const double truncated = static_cast<double>(static_cast<std::int64_t>(whole));
    std::uint64_t magnitude_bits;
    std::uint64_t truncated_bits;
    std::memcpy(&magnitude_bits, &magnitude, sizeof magnitude_bits);
    std::memcpy(&truncated_bits, &truncated, sizeof truncated_bits);
    const std::uint64_t fraction = magnitude_bits != truncated_bits ? 1 : 0;
    const std::uint64_t divisor = POW10[k];
    // With exponent 6 the whole part is below 10^7 (2^32): divided by 10
    // in 64 bits, as compilers divide 32-bit numbers by 10.
    std::uint64_t digits = k == 1 ? (whole & 0xffffffffu) * 0xcccccccdu >> 35
                                  : divide_below_2_53_by_pow10(whole, k);
    const std::uint64_t remainder = whole - digits * divisor;
    // Up when remainder + fraction is above half the divisor, or exactly
    // half with odd digits. The divisor being even, 2 * remainder is at
    // least divisor + 2 in the first case and at most divisor - 2 when
    // below half, so one comparison decides (and no branch: whether a
    // coordinate rounds up is as good as random).
    digits += 2 * remainder + fraction + (digits & 1) > divisor ? 1 : 0;
    if (digits - POW10[PRECISION - 1] >= POW10[PRECISION] - POW10[PRECISION - 1]) {
        return nullptr;
    }
    *out = '-';
    out += negative ? 1 : 0;
    return write_exponent_digits<PRECISION>(out, static_cast<std::uint32_t>(digits), exponent);
}

}  // namespace

char* format_coordinate(char* out, double value) {
    constexpr int PRECISION = 6;
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const double magnitude = std::fabs(value);
    char* end;
    if (LITTLE_ENDIAN_HOST && magnitude >= 1e6 && magnitude < 1e7) {
        // Northings in metres and many eastings: the exponent is 6 without
        // working it out, and the divisor a constant.
        end = write_whole_exponent_form(out, negative, magnitude, PRECISION);
    } else {
        const int binary_exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
        // From 2^-14 to below 2^53: coordinates in metres, feet and degrees.
        if (!LITTLE_ENDIAN_HOST || binary_exponent < PLAIN_LOWEST_BINARY_EXPONENT ||
            binary_exponent > 52) {
            return format_coordinate_any(out, value);
        }
        const int exponent = decimal_exponent(magnitude, binary_exponent);
        if (exponent < PRECISION) {
            // Coordinates of grids in metres and feet have few significant
            // bits: then the significand times 5^scale fits 53 bits and the
            // product with 10^scale is exact.
            end = write_plain_general<PRECISION>(
                out, negative, magnitude, exponent,
                [bits](int scale) { return (bits & FIVE_POWER_BITS[scale]) == 0; });
        } else {
            end = write_whole_exponent_form(out, negative, magnitude, exponent);
        }
    }
    return end != nullptr ? end : format_coordinate_any(out, value);
}

char* format_general_value(char* out, float value) { return general_float<6>(out, value); }

float_converter general_float_converter(int precision) {
    switch (precision) {
    case 1: return general_float<1>;
    case 2: return general_float<2>;
    case 3: return general_float<3>;
    case 4: return general_float<4>;
    case 5: return general_float<5>;
    case 6: return general_float<6>;
    case 7: return general_float<7>;
    case 8: return general_float<8>;
    case 9: return general_float<9>;
    default: assert(false && "precision 1 to 9"); return general_float<6>;
    }
}

float_converter fixed_float_converter(int precision) {
    switch (precision) {
    case 0: return fixed_float<0>;
    case 1: return fixed_float<1>;
    case 2: return fixed_float<2>;
    case 3: return fixed_float<3>;
    case 4: return fixed_float<4>;
    case 5: return fixed_float<5>;
    case 6: return fixed_float<6>;
    case 7: return fixed_float<7>;
    case 8: return fixed_float<8>;
    default: assert(false && "precision 0 to 8"); return fixed_float<6>;
    }
}

}  // namespace kovelmar
