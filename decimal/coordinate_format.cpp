// printf("%g", value) for the double coordinates of a data line.
#include "portable/numeric_rules.h"

#include <cmath>
#include <cstdint>

#include "decimal/digit_text.h"
#include "decimal/float_parts.h"
#include "decimal/general_float_format.h"
#include "decimal/integer_steps.h"
#include "decimal/number_format.h"
#include "decimal/six_digit_layout.h"

namespace kovelmar {
namespace {

using namespace decimal;

// printf("%g", value) for every double: the wide way, and std::to_chars
// outside it.
KOVELMAR_NOINLINE char* format_coordinate_any(char* out, double value) {
    const double_bits bits = bits_of(value);
    // Step 1: the decimal exponent, estimated and settled by one
    // comparison; infinities, NaNs, zeros, subnormals and magnitudes
    // outside 2^-40 to 2^61 go to std::to_chars.
    const int leading = bits.biased_exponent() - 1023;
    if (leading < -40 || leading > 60) {
        return format_general_to_chars(out, value, GENERAL_PRECISION);
    }
    int exponent = decimal_exponent(std::fabs(value), leading);

    // Step 2: six digits, exactly rounded; a wrong exponent estimate shows
    // as digits out of range and goes to std::to_chars. In this window the
    // scale is -13 to 18 and the whole part below 2^61, which the wide way
    // always does.
    std::uint64_t digits;
    [[maybe_unused]] const bool scaled =
        scale_to_integer(bits.significand(), bits.last_bit_exponent(),
                         GENERAL_PRECISION - 1 - exponent, digits);
    assert(scaled);
    if (!settle_digits<GENERAL_PRECISION>(digits, exponent)) {
        return format_general_to_chars(out, value, GENERAL_PRECISION);
    }
    return write_six_general(out, bits.negative, static_cast<std::uint32_t>(digits), exponent);
}

// %g of a magnitude where it has no exponent (-4 <= decimal exponent < 6)
// and `product_is_exact(scale)` says that magnitude * 10^scale is exact in
// a double: the digits are rounded from that one product (ties to even by
// the double's rounding) and laid out a word at a time. `exponent` is the
// magnitude's decimal exponent, as decimal_exponent estimates it. Returns
// nullptr, having written nothing, for any other magnitude, and where a
// double's exponent was misjudged.
template <class ProductIsExact>
KOVELMAR_ALWAYS_INLINE char* write_six_plain_general(char* out, bool negative, double magnitude,
                                                     int exponent,
                                                     ProductIsExact product_is_exact) {
    if (exponent < -4 || exponent >= GENERAL_PRECISION) {
        return nullptr;
    }
    const int scale = GENERAL_PRECISION - 1 - exponent;  // 0 to 9
    if (!product_is_exact(scale)) {
        return nullptr;
    }
    std::uint64_t digits = round_to_nearest(magnitude * EXACT_POW10[scale]);
    if (!settle_digits<GENERAL_PRECISION>(digits, exponent) || exponent >= GENERAL_PRECISION) {
        return nullptr;
    }
    return write_six_plain(write_sign(out, negative), static_cast<std::uint32_t>(digits),
                           exponent);
}

// For scale 0 to 9: the lowest bit_length(5^scale) bits of a double's
// significand. When they are all zero, the significand times 5^scale stays
// below 2^53, so the double times 10^scale is exact.
constexpr std::uint64_t FIVE_POWER_BITS[] = {0,      0x7,     0x1f,    0x7f,    0x3ff,
                                             0xfff,  0x3fff,  0x1ffff, 0x7ffff, 0x1fffff};

// %g of a coordinate from 10^6 to below 2^53, written with an exponent (6
// to 15): the whole part divided by 10^k, k = exponent - 5 (1 to 10), and
// rounded on the remainder; the bits below the point only decide a
// remainder of exactly one half. Null when the digits show the exponent
// was misjudged or round up to the next power of ten (the caller then goes
// the general way).
KOVELMAR_ALWAYS_INLINE char* write_whole_exponent_form(char* out, bool negative,
                                                       double magnitude, int exponent) {
    const int k = exponent - (GENERAL_PRECISION - 1);
    // Below 2^53 the conversion truncates exactly, and the difference
    // with the whole part is exact too.
    const auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(magnitude));
    // Whether there is a fraction, on the bit patterns (no unordered case
    // to handle).
    const double truncated = static_cast<double>(static_cast<std::int64_t>(whole));
    const bool fraction = bits_of(magnitude).magnitude != bits_of(truncated).magnitude;
    const std::uint64_t quotient = divide_by_pow10(whole, k);
    const std::uint64_t digits =
        round_half_even(quotient, whole - quotient * POW10[k], POW10[k], fraction);
    if (!has_digits<GENERAL_PRECISION>(digits)) {
        return nullptr;
    }
    return write_six_exponent(write_sign(out, negative), static_cast<std::uint32_t>(digits),
                              exponent);
}

}  // namespace

char* format_coordinate(char* out, double value) {
    const double_bits bits = bits_of(value);
    const bool negative = bits.negative;
    const double magnitude = std::fabs(value);
    char* end;
    if (magnitude >= 1e6 && magnitude < 1e7) {
        // Northings in metres and many eastings: the exponent is 6 without
        // working it out.
        end = write_whole_exponent_form(out, negative, magnitude, GENERAL_PRECISION);
    } else {
        const int binary_exponent = bits.biased_exponent() - 1023;
        // From 2^-14 to below 2^53: coordinates in metres, feet and degrees.
        if (binary_exponent < PLAIN_LOWEST_BINARY_EXPONENT || binary_exponent > 52) {
            return format_coordinate_any(out, value);
        }
        const int exponent = decimal_exponent(magnitude, binary_exponent);
        if (exponent < GENERAL_PRECISION) {
            // Coordinates of grids in metres and feet have few significant
            // bits: then the significand times 5^scale fits 53 bits and the
            // product with 10^scale is exact.
            end = write_six_plain_general(
                out, negative, magnitude, exponent,
                [bits](int scale) { return (bits.magnitude & FIVE_POWER_BITS[scale]) == 0; });
        } else {
            end = write_whole_exponent_form(out, negative, magnitude, exponent);
        }
    }
    return end != nullptr ? end : format_coordinate_any(out, value);
}

}  // namespace kovelmar
