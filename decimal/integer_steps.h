// The integer steps of the number conversions: powers of ten, the one
// rounding of a quotient ties to even, the division by a power of ten (a
// multiplication by its reciprocal, for any 63-bit value or, cheaper, for
// values below a bound known when compiling), and the wide way of scaling
// a number in 64- and 128-bit integers for what one double product cannot
// do. The products and bit scans they rest on are the compiler's
// (portable/integers.h).
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "portable/compiler.h"
#include "portable/integers.h"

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

// The division by a power of ten: floor(value / 10^k) without a division
// instruction (40 to 90 cycles here; compilers emit one for a divisor they
// do not know), for value below 2^(B - 1) in B = 64 bits. With t =
// floor(log2(10^k)), the multiplier M = ceil(2^(B + t) / 10^k) is below
// 2^B and exceeds 2^(B + t) / 10^k by e / 10^k with e < 10^k < 2^(t + 1);
// value * e then stays below 2^(B + t), so value * M / 2^(B + t) exceeds
// value / 10^k by less than 1 / 10^k and has the same integer part. With
// k known at compile time this is one multiplication.
struct reciprocal {
    std::uint64_t multiplier;  // M
    int shift;                 // B + t
};

// M and B + t for 10^k, k from 1 to 19, by long division of 2^(B + t), a
// bit at a time.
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
static_assert(POW10_RECIPROCALS[19].multiplier == 0xec1e4a7db69561a6ULL &&
                  POW10_RECIPROCALS[19].shift == 64 + 63,
              "the multiplier and shift of the largest power");

KOVELMAR_ALWAYS_INLINE std::uint64_t divide_by_pow10(std::uint64_t value, int k) {
    assert(k >= 1 && k <= 19 && value < (std::uint64_t{1} << 63));
    const reciprocal r = POW10_RECIPROCALS[static_cast<std::size_t>(k)];
    return umul128(value, r.multiplier).high >> (r.shift - 64);
}

// The same for value below Limit, a bound known when compiling, by a
// smaller multiplier: M = ceil(2^s / 10^k) = (2^s + e) / 10^k for the
// smallest shift s (0 to 63) at which the largest value times e is below
// 2^s, and so every value's (the proof above, with the range instead of a
// width: value * M / 2^s then exceeds value / 10^k by less than 1 / 10^k),
// and the largest value times M fits 64 bits. Being small, M mostly fits
// an instruction's 32-bit immediate, where the reciprocals above take a
// wide product. Without such a shift it is the general division. For k up
// to 18, M * 10^k < 2^63 + 10^18 does not wrap; and as 2^s is never a
// multiple of 10^k, e is never 0.
struct bounded_reciprocal {
    std::uint64_t multiplier;  // 0: none
    int shift;
};
constexpr bounded_reciprocal make_bounded_reciprocal(std::uint64_t limit, int k) {
    if (k < 1 || k > 18 || limit == 0) {
        return {0, 0};
    }
    const std::uint64_t divisor = POW10[k];
    const std::uint64_t largest = limit - 1;
    for (int shift = 0; shift < 64; ++shift) {
        const std::uint64_t power = std::uint64_t{1} << shift;
        const std::uint64_t multiplier = power / divisor + (power % divisor != 0 ? 1 : 0);
        const std::uint64_t excess = multiplier * divisor - power;  // 1 to 10^k - 1
        const bool fits = largest <= UINT64_MAX / multiplier;
        if (fits && largest <= (power - 1) / excess) {
            return {multiplier, shift};
        }
    }
    return {0, 0};
}

// The general division takes values below 2^63.
template <std::uint64_t Limit, int K>
KOVELMAR_ALWAYS_INLINE std::uint64_t divide_below(std::uint64_t value) {
    static_assert(K >= 1 && K <= 18 && Limit >= 1 && Limit <= (std::uint64_t{1} << 63),
                  "a power of ten whose multiplier does not wrap, and a bound below 2^63");
    constexpr bounded_reciprocal r = make_bounded_reciprocal(Limit, K);
    assert(value < Limit);
    if constexpr (r.multiplier == 0) {
        return divide_by_pow10(value, K);
    } else {
        return (value * r.multiplier) >> r.shift;
    }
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


}  // namespace kovelmar::decimal
